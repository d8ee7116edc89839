/*
 * Drives the PIN and biometric settings page and the account security page against a fake service
 * host. Each test checks the result an action returns, the toast it posts and what the auth
 * service still holds afterwards. The fixture gives every test a fresh page, resets the auth
 * service around it, saves and restores the shell services, and collects toasts into a list whose
 * last entry most checks compare. Several tests run a table of cases in order on one page, so
 * later cases depend on the PIN state that earlier ones left. Others make the host refuse writes,
 * reads or key creation, and check that the refusal reads as an error and the stored values stay
 * as they were.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <qcoro/qcorotimer.h>
#include "await_task.h"
#include "fake_service_host.h"
#include "fixed_width.h"
#include "l10n/current_localizations.h"
#include "pages/security/account_security_page.h"
#include "pages/security/pin_biometric_page.h"
#include "pages/security/pin_dialog.h"
#include "pages/security/security_texts.h"
#include "pages/shell/shell_services.h"
#include "services/auth_service.h"
#include "theme/theme.h"
#include "toast_recorder.h"
#include "ui/modal_dialog.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"
#include "widgets/settings/settings_rows.h"

using testing_support::await;
using testing_support::spinUntil;

namespace {

class PinSettingsTest : public WithFakeHost {
protected:
    // The auth service is reset before the page is built, so the page loads a state with no PIN.
    // Toast recording starts before the page exists, so any toast the page posts while loading is
    // also captured.
    void SetUp() override {
        WithFakeHost::SetUp();
        AuthService::resetForTest();
        saved = ShellServices::current();
        recordToasts(toasts);
        page = std::make_unique<PinBiometricPage>();
        // The fixture only fails the test if the page never reports having no PIN, which is the
        // state a fresh reset leaves.
        ASSERT_TRUE(spinUntil([&] { return loaded(); }));
    }
    void TearDown() override {
        // The page is destroyed first, while the shell services and auth state it was built
        // against are still in place. Only then are the services restored and the auth state reset
        // for the next test.
        page.reset();
        ShellServices::current() = saved;
        AuthService::resetForTest();
        WithFakeHost::TearDown();
    }
    bool loaded() { return !page->hasPin(); }
    // A settings page of its own in a shown window, its navigator filling it.
    static PinBiometricPage* pushInWindow(QWidget& window) {
        // The window is given a phone-sized area, and the navigator is sized to the whole window.
        // This gives sheets and dialogs pushed from the page real geometry to measure.
        window.resize(480, 800);
        auto* navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        window.show();
        auto* shown = new PinBiometricPage();
        navigator->push(shown);
        return shown;
    }
    // Returns an empty string when no toast has been posted yet, so a comparison fails cleanly
    // instead of indexing an empty list.
    QString last() const { return toasts.isEmpty() ? QString() : toasts.last(); }

    ShellServices saved;
    std::unique_ptr<PinBiometricPage> page;
    QStringList toasts;
};

}  // namespace

// The cases share one page and run in table order, so each one depends on the one before. "set"
// stores 123456, and "duress" can then store 999999. Every later case is refused, and the checks
// after the loop confirm that both PINs survived them.
TEST_F(PinSettingsTest, TheDialogActionsSayWhyTheyRefuse) {
    const QString info = QStringLiteral("info: ");
    struct Case {
        const char* name;
        std::function<QCoro::Task<bool>(PinBiometricPage&)> action;
        bool closes;
        QString toast;
    };
    // Turns a list of ASCII literals into the field values a PIN dialog would hand over, one entry
    // per field.
    const auto s = [](std::initializer_list<const char*> l) {
        QStringList out;
        for (const char* x : l) {
            out.append(QString::fromLatin1(x));
        }
        return out;
    };
    // Each refusal carries its own toast severity: info for input the page rejects itself, error
    // for a wrong current PIN on change, and warning or info for a wrong PIN on removal. The
    // expected text includes the prefix, so a wrong severity fails the case.
    const std::vector<Case> cases = {
        {"five digits",
         [&](PinBiometricPage& p) {
             return p.setPin(s({"12345", "12345"}));
         },
         false, info + l10n().pinMustBe6Digits()},
        {"two different PINs",
         [&](PinBiometricPage& p) {
             return p.setPin(s({"123456", "123457"}));
         },
         false, info + l10n().pinsNotMatch()},
        {"set",
         [&](PinBiometricPage& p) {
             return p.setPin(s({"123456", "123456"}));
         },
         true, QStringLiteral("success: ") + l10n().pinSet()},
        {"duress equal to the PIN",
         [&](PinBiometricPage& p) {
             return p.setDuressPin(s({"123456", "123456"}));
         },
         false, info + l10n().duressPinMustDiffer()},
        {"duress",
         [&](PinBiometricPage& p) {
             return p.setDuressPin(s({"999999", "999999"}));
         },
         true, QStringLiteral("success: ") + l10n().duressPinSet()},
        {"change with a wrong current PIN",
         [&](PinBiometricPage& p) {
             return p.changePin(s({"000000", "222222", "222222"}));
         },
         false, QStringLiteral("error: ") + l10n().incorrectCurrentPin()},
        {"change to the duress PIN",
         [&](PinBiometricPage& p) {
             return p.changePin(s({"123456", "999999", "999999"}));
         },
         false, info + l10n().duressPinMustDiffer()},
        {"remove with a wrong PIN", [&](PinBiometricPage& p) { return p.removePin(s({"000000"})); }, false,
         QStringLiteral("warning: ") + l10n().incorrectPin()},
        {"remove duress with a wrong PIN",
         [&](PinBiometricPage& p) { return p.removeDuressPin(s({"000000"})); }, false,
         info + l10n().incorrectPin()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A true result means the dialog would close. Only the two successful sets are expected to
        // return it.
        EXPECT_EQ(await(c.action(*page)), c.closes);
        EXPECT_EQ(last(), c.toast);
    }
    EXPECT_TRUE(await(AuthService::verifyPin(QStringLiteral("123456"))));
    EXPECT_TRUE(await(AuthService::isDuressPin(QStringLiteral("999999"))));

    // Removing the PIN takes the duress PIN and biometric unlock with it.
    ASSERT_TRUE(await(page->removePin({QStringLiteral("123456")})));
    EXPECT_FALSE(AuthService::hasPin());
    EXPECT_FALSE(AuthService::hasDuressPin());
    EXPECT_FALSE(AuthService::isBiometricEnabled());
}

// A PIN stored in an earlier run, and no lock screen in this one (auto-lock "Never", or a restart
// within the lock-free time): nothing has loaded the PIN key before the settings check a PIN.
TEST_F(PinSettingsTest, APinFromAnEarlierRunIsKnownWithoutALockScreen) {
    // The PIN is stored once before the loop. Each case then resets the auth service, so its entry
    // is only found in the store and the key must be loaded on demand.
    ASSERT_TRUE(await(AuthService::setPin(QStringLiteral("123456"))));
    struct Case {
        const char* name;
        std::function<QCoro::Task<bool>(PinBiometricPage&)> action;
        bool closes;
        QString toast;
    };
    const auto one = [](const char* a) { return QStringList{QString::fromLatin1(a)}; };
    const auto twice = [](const char* a) {
        return QStringList{QString::fromLatin1(a), QString::fromLatin1(a)};
    };
    // Run in order: the duress PIN is set while the main PIN must first be loaded from the store
    // to compare against, then refused as a new PIN, then removed, and finally the main PIN is
    // removed.
    const std::vector<Case> cases = {
        {"duress equal to the PIN", [&](PinBiometricPage& p) { return p.setDuressPin(twice("123456")); },
         false, QStringLiteral("info: ") + l10n().duressPinMustDiffer()},
        {"duress", [&](PinBiometricPage& p) { return p.setDuressPin(twice("999999")); }, true,
         QStringLiteral("success: ") + l10n().duressPinSet()},
        {"change to the duress PIN",
         [&](PinBiometricPage& p) {
             return p.changePin(
                 {QStringLiteral("123456"), QStringLiteral("999999"), QStringLiteral("999999")});
         },
         false, QStringLiteral("info: ") + l10n().duressPinMustDiffer()},
        {"remove the duress PIN", [&](PinBiometricPage& p) { return p.removeDuressPin(one("123456")); }, true,
         QStringLiteral("success: ") + l10n().duressPinRemoved()},
        {"remove the PIN", [&](PinBiometricPage& p) { return p.removePin(one("123456")); }, true,
         QStringLiteral("success: ") + l10n().pinRemoved()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AuthService::resetForTest();  // a new run: the stores keep their entries, the loaded key is gone
        EXPECT_EQ(await(c.action(*page)), c.closes);
        EXPECT_EQ(last(), c.toast);
    }
    // The last case removed the PIN through a freshly reset service, so the removal must have
    // reached the store itself.
    EXPECT_FALSE(AuthService::hasPin());
}

// The chosen duration's check mark sits inside its row, clear of the sheet's right edge.
TEST_F(PinSettingsTest, TheDurationSheetsCheckMarkIsInsideItsRow) {
    QWidget window;
    auto* shown = pushInWindow(window);
    // The wait lasts until the page has loaded its auto-lock value. Five minutes is also the value
    // whose row is looked up below.
    ASSERT_TRUE(spinUntil([&] { return shown->autoLockMinutes() == 5; }));
    shown->findChild<QAbstractButton*>(QStringLiteral("autoLockRow"))->click();
    QWidget* row = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] { return (row = window.findChild<QWidget*>(QStringLiteral("duration5"))) != nullptr; }));
    // Pending layout events are processed so the mark's geometry is final before it is measured.
    testing_support::drainEvents();
    // The first child widget found under the row is taken as the check mark.
    QWidget* mark = row->findChild<QWidget*>();
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(row->rect().contains(mark->geometry()))
        << mark->geometry().x() << "+" << mark->width() << " in " << row->width();
    // The mark must end at least 16 pixels before the row's right edge, not just somewhere within
    // it.
    EXPECT_LE(mark->geometry().right(), row->width() - 16);
}

TEST_F(PinSettingsTest, AStoreThatFailsIsNeverReportedAsSuccess) {
    // With no PIN key available, setting a PIN must fail even though both entries match and are
    // six digits.
    host->secretStoreFails = true;  // no PIN key can be made
    EXPECT_FALSE(await(page->setPin({QStringLiteral("123456"), QStringLiteral("123456")})));
    EXPECT_TRUE(last().startsWith(QStringLiteral("error: "))) << last().toStdString();
    // Every recorded toast is searched, not just the last, so a success toast followed by an error
    // toast still fails the test.
    EXPECT_FALSE(toasts.join('\n').contains(l10n().pinSet()));
    EXPECT_FALSE(AuthService::hasPin());
}

// A removal, the switch and the duration say what the store did: a refused write is an error, never
// the success text, and the page shows what the store still holds (a duress PIN the user believed
// removed would stay live).
TEST_F(PinSettingsTest, AStoreThatRefusesAChangeSaysSoAndTheOldValueStays) {
    const auto one = [](const char* a) { return QStringList{QString::fromLatin1(a)}; };
    const auto twice = [](const char* a) {
        return QStringList{QString::fromLatin1(a), QString::fromLatin1(a)};
    };
    // The PIN 123456 is set through the page. Every later case is checked against it, and it must
    // stay valid when a write is refused.
    ASSERT_TRUE(await(page->setPin(twice("123456"))));
    host->account.insert(QStringLiteral("biometricEnabled"), true);
    const QString error = QStringLiteral("error: ");
    struct Case {
        const char* name;
        QString refusedKey;
        std::function<QCoro::Task<bool>()> action;
        QString toast;
    };
    // Each case names the one store key whose write the host refuses. A PIN removal is tried three
    // times, refusing in turn the duress PIN, the biometric flag and the PIN digest, so a refusal
    // at any step must stop the whole removal.
    const std::vector<Case> cases = {
        {"set the PIN", "pinHash", [&] { return page->setPin(twice("777777")); },
         error + l10n().operationFailed(l10n().setPin())},
        {"change the PIN", "pinHash",
         [&] {
             return page->changePin(
                 {QStringLiteral("123456"), QStringLiteral("222222"), QStringLiteral("222222")});
         },
         error + l10n().operationFailed(l10n().changePin())},
        {"set the duress PIN", "duressPin", [&] { return page->setDuressPin(twice("888888")); },
         error + l10n().operationFailed(l10n().setDuressPin())},
        {"remove the duress PIN", "duressPin", [&] { return page->removeDuressPin(one("123456")); },
         error + l10n().operationFailed(l10n().removeDuressPin())},
        {"remove the PIN, its duress PIN refused", "duressPin",
         [&] { return page->removePin(one("123456")); }, error + l10n().operationFailed(l10n().removePin())},
        {"remove the PIN, biometric unlock refused", "biometricEnabled",
         [&] { return page->removePin(one("123456")); }, error + l10n().operationFailed(l10n().removePin())},
        {"remove the PIN itself refused", "pinHash", [&] { return page->removePin(one("123456")); },
         error + l10n().operationFailed(l10n().removePin())},
        {"switch biometric unlock off", "biometricEnabled",
         [&]() -> QCoro::Task<bool> {
             co_await page->setBiometricEnabled(false);
             co_return !page->biometricEnabled();
         },
         error + l10n().operationFailed(l10n().biometrics())},
        {"choose a duration", "autoLockDurationMinutes",
         [&]() -> QCoro::Task<bool> {
             co_await page->setAutoLockMinutes(0);
             co_return page->autoLockMinutes() == 0;
         },
         error + l10n().operationFailed(l10n().lockFreeDuration())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The duress PIN and biometric flag are put back before each case if they are missing, and
        // the page reloads them. This way each case starts from the same stored state.
        if (!AuthService::hasDuressPin()) {
            ASSERT_TRUE(await(AuthService::setDuressPin(QStringLiteral("999999"))));
        }
        host->account.insert(QStringLiteral("biometricEnabled"), true);
        await(page->loadSecurityState());
        toasts.clear();
        // Only the action runs with the failing write. Writes are allowed again before the checks,
        // so the checks read the real stored values.
        host->failingWrites = {c.refusedKey};
        const bool result = await(c.action());
        host->failingWrites.clear();
        EXPECT_FALSE(result) << "a refused change reads as done";
        // Exactly one toast is expected per case. A success toast posted before the error would
        // make the list longer and fail this check.
        EXPECT_EQ(toasts, QStringList{c.toast});
        testing_support::drainEvents();
        EXPECT_TRUE(AuthService::hasPin()) << "the lock stays while any step was refused";
        EXPECT_TRUE(page->hasPin());
        EXPECT_TRUE(await(AuthService::verifyPin(QStringLiteral("123456")))) << "the PIN itself changed";
        if (c.refusedKey == QLatin1String("duressPin")) {
            EXPECT_TRUE(await(AuthService::isDuressPin(QStringLiteral("999999"))));
            EXPECT_TRUE(page->hasDuressPin());
        }
        if (c.refusedKey == QLatin1String("biometricEnabled")) {
            EXPECT_TRUE(AuthService::isBiometricEnabled());
            EXPECT_TRUE(page->biometricEnabled()) << "the switch shows what the store holds";
        }
        // Five minutes is the page's loaded duration. The duration case tried 0, so a remaining 5
        // shows the refused write was not applied.
        EXPECT_EQ(page->autoLockMinutes(), 5);
    }
}

// The right PIN, while the PIN key cannot be loaded or the store cannot be read, is not "incorrect":
// the action says it failed, nothing changes, and the same PIN works once the store answers again.
TEST_F(PinSettingsTest, APinThatCannotBeCheckedIsNotCalledWrong) {
    // Both PINs are set before the loop, and every run checks afterwards that both are still
    // accepted.
    ASSERT_TRUE(await(page->setPin({QStringLiteral("123456"), QStringLiteral("123456")})));
    ASSERT_TRUE(await(AuthService::setDuressPin(QStringLiteral("999999"))));
    const QString error = QStringLiteral("error: ");
    struct Failure {
        const char* name;
        std::function<void()> start;
    };
    // Two ways a check can be impossible. The first resets the auth service so the key is
    // unloaded, then blocks the secret store so it cannot be loaded again. The second leaves the
    // key loaded but makes the stored PIN digest unreadable.
    const std::vector<Failure> failures = {
        {"the PIN key cannot be loaded",
         [&] {
             AuthService::resetForTest();
             host->secretStoreFails = true;
         }},
        {"the PIN's digest cannot be read", [&] { host->failingReads = {QStringLiteral("pinHash")}; }},
    };
    struct Case {
        const char* name;
        std::function<QCoro::Task<bool>()> action;
        QString toast;
    };
    const std::vector<Case> cases = {
        {"change the PIN",
         [&] {
             return page->changePin(
                 {QStringLiteral("123456"), QStringLiteral("222222"), QStringLiteral("222222")});
         },
         error + l10n().operationFailed(l10n().changePin())},
        {"remove the PIN", [&] { return page->removePin({QStringLiteral("123456")}); },
         error + l10n().operationFailed(l10n().removePin())},
        {"set the duress PIN",
         [&] {
             return page->setDuressPin({QStringLiteral("888888"), QStringLiteral("888888")});
         },
         error + l10n().operationFailed(l10n().setDuressPin())},
        {"remove the duress PIN", [&] { return page->removeDuressPin({QStringLiteral("123456")}); },
         error + l10n().operationFailed(l10n().removeDuressPin())},
    };
    // Eight runs in total, each action under each failure. The correct current PIN is always
    // given, so an "incorrect" toast would mean the failure was reported as a wrong PIN.
    for (const Failure& f : failures) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            f.start();
            toasts.clear();
            EXPECT_FALSE(await(c.action()));
            EXPECT_EQ(toasts, QStringList{c.toast});
            // The failures are cleared before the checks, so the PINs are verified against the
            // store as it is, and the next run starts with a working host.
            host->secretStoreFails = false;
            host->failingReads.clear();
            EXPECT_TRUE(await(AuthService::verifyPin(QStringLiteral("123456")))) << "the PIN changed";
            EXPECT_TRUE(await(AuthService::isDuressPin(QStringLiteral("999999"))));
        }
    }
    // The duress digest unreadable: the new PIN cannot be told apart from it, so nothing is changed.
    host->failingReads = {QStringLiteral("duressPin")};
    toasts.clear();
    EXPECT_FALSE(await(
        page->changePin({QStringLiteral("123456"), QStringLiteral("222222"), QStringLiteral("222222")})));
    EXPECT_EQ(toasts, QStringList{error + l10n().operationFailed(l10n().changePin())});
    host->failingReads.clear();
    EXPECT_TRUE(await(AuthService::verifyPin(QStringLiteral("123456"))));
}

TEST_F(PinSettingsTest, DurationsAndTheResetWordReadAsTheyShould) {
    // Zero and minus one are special values with their own words. Sixty has a one-hour label, and
    // other values fall back to a minute count such as 45 min.
    EXPECT_EQ(SecurityTexts::durationLabel(0), l10n().immediately());
    EXPECT_EQ(SecurityTexts::durationLabel(-1), l10n().never());
    EXPECT_EQ(SecurityTexts::durationLabel(60), l10n().lockAfter1Hour());
    EXPECT_EQ(SecurityTexts::durationLabel(45), QStringLiteral("45 min"));
    // The chosen duration must reach both the auth service and the page's own value.
    await(page->setAutoLockMinutes(30));
    EXPECT_EQ(AuthService::getAutoLockMinutes(), 30);
    EXPECT_EQ(page->autoLockMinutes(), 30);

    struct Word {
        const char* typed;
        bool enables;
    };
    // Only the upper-case word with letter O confirms the reset. Surrounding spaces are accepted,
    // while lower case, mixed case, a digit zero and an empty entry are not.
    for (const Word w : {Word{"ZERO", true}, Word{"  ZERO ", true}, Word{"zero", false}, Word{"Zero", false},
                         Word{"ZER0", false}, Word{"", false}}) {
        EXPECT_EQ(AccountSecurityPage::confirmsReset(QString::fromLatin1(w.typed)), w.enables) << w.typed;
    }
}

// Each field of a PIN dialog says which it is also once typed (its label floats on the outline and
// names it to assistive tools); Confirm shows a 16 × 16 spinner in place of its label while the
// action runs, both buttons waiting.
TEST_F(PinSettingsTest, ThePinDialogNamesItsFieldsAndSpinsWhileBusy) {
    QWidget window;
    window.resize(480, 800);
    window.show();
    // The action loops until release is set, polling every 5 milliseconds, which keeps the dialog
    // busy for as long as the test needs. It then returns false, which leaves the dialog open so
    // the restored Confirm can be inspected.
    bool release = false;
    int runs = 0;
    const QStringList labels{l10n().currentPin(), l10n().newPin6Digits(), l10n().confirmNewPin()};
    auto shown = PinDialog::show(&window, l10n().changePin(), labels, [&](QStringList) -> QCoro::Task<bool> {
        ++runs;
        while (!release) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        co_return false;
    });
    QWidget* dialog = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] { return (dialog = window.findChild<QWidget*>(QStringLiteral("pinDialog"))) != nullptr; }));
    // Fields are found by index-based names, pinField0 to pinField2, in the same order as the
    // labels. Each one is filled before its masking and accessible name are checked.
    for (int i = 0; i < labels.size(); ++i) {
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("pinField%1").arg(i));
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, QStringLiteral("123456"));
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(field->accessibleName(), labels[i]) << "a typed field no longer says which it is";
    }
    auto* confirm = dialog->findChild<QAbstractButton*>(QStringLiteral("pinDialogConfirm"));
    auto* cancel = dialog->findChild<QAbstractButton*>(QStringLiteral("pinDialogCancel"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    // The wait lasts until the action has started once. Everything checked next is the busy state,
    // which holds until release is set.
    ASSERT_TRUE(spinUntil([&] { return runs == 1; }));
    auto* spinner = confirm->findChild<QWidget*>(QStringLiteral("pinDialogSpinner"));
    ASSERT_NE(spinner, nullptr) << "no spinner while busy";
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(spinner->size(), QSize(16, 16));
    EXPECT_TRUE(confirm->rect().contains(spinner->geometry()));
    EXPECT_TRUE(confirm->text().isEmpty());
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    release = true;
    // Confirm becomes enabled again only once the action has finished. The spinner and the label
    // are checked after that point.
    ASSERT_TRUE(spinUntil([&] { return confirm->isEnabled(); }));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(confirm->text(), l10n().confirm());
    // The dialog is closed through its route. The task returned by show only becomes ready after
    // that close.
    ModalRoute::of(dialog)->close();
    ASSERT_TRUE(spinUntil([&] { return shown.isReady(); }));
}

// The settings' looks that say something: the duress row turns into a removal (the delete glyph's
// row) once a duress PIN is set, the duration sheet's hint is secondary text over a divider, the
// reset word is typed as a code (in letters of one width, as drawn), the blocked users are deep orange
// and the purge notice is white monospace on the barrier.
TEST_F(PinSettingsTest, TheSettingsLooksFollowWhatTheyShow) {
    const auto& t = Theme::of(page.get());
    ASSERT_TRUE(await(page->setPin({QStringLiteral("123456"), QStringLiteral("123456")})));
    await(page->loadSecurityState());
    auto* duress = page->findChild<SettingsRow*>(QStringLiteral("duressRow"));
    // This capture is taken before a duress PIN exists, when the row still shows its warning
    // glyph, so the later capture can be compared with it.
    const QImage warning = duress->grab().toImage();
    ASSERT_TRUE(await(page->setDuressPin({QStringLiteral("999999"), QStringLiteral("999999")})));
    await(page->loadSecurityState());
    // The same texts are set again after the reload, so that the only difference between the two
    // captures is the glyph.
    duress->setTexts(l10n().setDuressPin(), l10n().duressPinSubtitle());  // only the glyph differs now
    EXPECT_NE(duress->grab().toImage(), warning) << "the duress row kept its warning glyph";

    QWidget window;
    auto* shown = pushInWindow(window);
    // The second page runs its own load. The wait lasts until it sees the PIN set above, and only
    // then is the duration sheet opened.
    ASSERT_TRUE(spinUntil([&] { return shown->hasPin(); }));
    shown->findChild<QAbstractButton*>(QStringLiteral("autoLockRow"))->click();
    QLabel* hint = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] { return (hint = window.findChild<QLabel*>(QStringLiteral("durationHint"))) != nullptr; }));
    EXPECT_EQ(hint->palette().color(QPalette::WindowText), t.onSurfaceVariant);
    EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("durationDivider")), nullptr);

    // The security page is pushed on the same navigator, inside the shown window, so the dialogs
    // it opens can be found through the window.
    auto* security = new AccountSecurityPage();
    Navigator::of(shown)->push(security);
    EXPECT_EQ(security->findChild<SettingsRow*>(QStringLiteral("blockedUsersRow"))->glyphColor(),
              t.deepOrange);
    security->findChild<QAbstractButton*>(QStringLiteral("deleteAccountRow"))->click();
    QLineEdit* zero = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] { return (zero = window.findChild<QLineEdit*>(QStringLiteral("zeroField"))) != nullptr; }));
    EXPECT_TRUE(testing_support::drawsFixedWidth(zero->font()))
        << QFontInfo(zero->font()).family().toStdString();
    // Letters are spaced by an absolute 2 units, in addition to using a font where every letter
    // has the same width.
    EXPECT_EQ(zero->font().letterSpacing(), 2);
    EXPECT_EQ(zero->font().letterSpacingType(), QFont::AbsoluteSpacing);
    ModalRoute::of(zero)->close();

    host->suspendCalls = true;  // the wipe's answer comes a turn later: the notice is up meanwhile
    // The purge label is looked up right after the call, without waiting. It must therefore appear
    // before the suspended host call answers.
    auto wipe = security->deleteLocalData();
    auto* purging = window.findChild<QLabel*>(QStringLiteral("purgingText"));
    ASSERT_NE(purging, nullptr);
    EXPECT_EQ(purging->palette().color(QPalette::WindowText), t.onMedia);
    EXPECT_TRUE(testing_support::drawsFixedWidth(purging->font()));
    // The notice must not sit on a modal dialog's surface, where its white text would be drawn on
    // that surface.
    EXPECT_EQ(qobject_cast<ModalDialog*>(ModalRoute::of(purging)), nullptr)
        << "white text on a dialog's surface";
    // Waits for the wipe to finish once the suspended call answers, so the test does not end while
    // the task is still running.
    ASSERT_TRUE(spinUntil([&] { return wipe.isReady(); }));
}
