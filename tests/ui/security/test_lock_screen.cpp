#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QJsonValue>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "await_task.h"
#include "common/global.h"
#include "fake_service_host.h"
#include "l10n/current_localizations.h"
#include "pages/security/lock_screen_page.h"
#include "platform/recording_haptics.h"
#include "services/auth_service.h"
#include "services/local_data_wipe.h"
#include "ui/alert_dialog.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"
#include "ui/overlay.h"

using testing_support::await;
using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// A window with a page below, the fake host, recorded haptics and a PIN of "123456" with the duress
// PIN "999999".
class LockScreenTest : public WithFakeHost {
protected:
    void SetUp() override {
        WithFakeHost::SetUp();
        AuthService::resetForTest();
        Haptics::setCurrent(&haptics);
        LockScreenPage::wrongPinHoldMs = 20;
        window.resize(480, 800);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        below = new QWidget();
        below->setObjectName(QStringLiteral("below"));
        navigator->push(below);
        window.show();
        ASSERT_TRUE(await(AuthService::setPin(QStringLiteral("123456"))));
        ASSERT_TRUE(await(AuthService::setDuressPin(QStringLiteral("999999"))));
        LocalDataWipe::restart = [this](QWidget*) { ++restarts; };
        // What the calls' layer hangs up must go while nothing is wiped yet.
        LocalDataWipe::beforeWipe = [this] {
            wipesBeforeHangUp.push_back(host->callsOf(QStringLiteral("dangerous.nukeLocalData")).size());
        };
        host->reply(QStringLiteral("dangerous.nukeLocalData"), QJsonValue());
    }
    void TearDown() override {
        LocalDataWipe::restart = nullptr;
        LocalDataWipe::beforeWipe = nullptr;
        Haptics::setCurrent(nullptr);
        AuthService::resetForTest();
        WithFakeHost::TearDown();
    }

    // Pushes a lock screen and waits until it has read its state; `result` receives its value.
    LockScreenPage* openLock(bool closable = false) {
        lock = new LockScreenPage(closable);
        auto pushed = navigator->push(lock, RouteOptions{RouteTransition::None, true});
        closed = std::make_shared<std::optional<QVariant>>();
        running = capture(std::move(pushed), closed);
        EXPECT_TRUE(spinUntil([&] { return lock->hasPin(); }));
        return lock;
    }
    static QCoro::Task<> showDialog(QWidget* context, std::shared_ptr<bool> answered) {
        co_await AlertDialog::show(context, {QStringLiteral("Open"), QStringLiteral("body"), {}, true});
        *answered = true;
    }
    static QCoro::Task<> capture(QCoro::Task<QVariant> task, std::shared_ptr<std::optional<QVariant>> out) {
        *out = co_await std::move(task);
    }
    void type(const QString& digits) {
        for (const QChar c : digits) {
            QTest::keyClick(lock, static_cast<Qt::Key>(Qt::Key_0 + c.digitValue()));
        }
    }

    RecordingHaptics haptics;
    QWidget window;
    Navigator* navigator = nullptr;
    QWidget* below = nullptr;
    QPointer<LockScreenPage> lock;
    std::shared_ptr<std::optional<QVariant>> closed;
    QCoro::Task<> running;
    int restarts = 0;
    std::vector<size_t> wipesBeforeHangUp;
};

}  // namespace

TEST_F(LockScreenTest, ThePadTakesSixDigitsAndNothingWhileAPinIsChecked) {
    struct Case {
        const char* name;
        std::function<void(LockScreenPage&)> act;
        int digits;
        size_t haptics;
    };
    const std::vector<Case> cases = {
        {"backspace on none", [](LockScreenPage& l) { l._onDelete(); }, 0, 0},
        {"five then backspace",
         [](LockScreenPage& l) {
             for (int d : {1, 2, 3, 4, 5}) {
                 l.addDigit(d);
             }
             l._onDelete();
         },
         4, 6},
        {"digits out of range", [](LockScreenPage& l) { l.addDigit(10), l.addDigit(-1); }, 0, 0},
    };
    openLock();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lock->clearDigits();
        haptics.clear();
        c.act(*lock);
        EXPECT_EQ(lock->entry().count(), c.digits);
        EXPECT_EQ(haptics.requests().size(), c.haptics);
    }
    // A wrong sixth digit starts a check: a seventh, and Backspace, are ignored until it ends.
    lock->clearDigits();
    type(QStringLiteral("111111"));
    EXPECT_TRUE(lock->entry().busy());
    lock->addDigit(2);
    lock->_onDelete();
    EXPECT_EQ(lock->entry().count(), 6);
    ASSERT_TRUE(spinUntil([&] { return lock->entry().count() == 0; }));
    EXPECT_FALSE(lock->entry().busy());
    EXPECT_EQ(haptics.requests().back(), HapticImpact::Heavy);
    EXPECT_FALSE(closed->has_value());
}

TEST_F(LockScreenTest, TheRightPinUnlocksAndTheDuressPinWipesSilently) {
    openLock();
    type(QStringLiteral("123456"));
    ASSERT_TRUE(spinUntil([&] { return closed->has_value(); }));
    EXPECT_EQ(closed->value(), QVariant(true));
    EXPECT_TRUE(AuthService::sessionUnlocked);
    EXPECT_GT(host->account.value(QStringLiteral("lastUnlockTimeMs")).toDouble(), 0);
    EXPECT_EQ(navigator->top(), below);

    host->secrets.insert(QStringLiteral("orlimo_identity"), QStringLiteral("{}"));
    openLock();
    type(QStringLiteral("999999"));
    ASSERT_TRUE(spinUntil([&] { return restarts == 1; }));
    const auto wipes = host->callsOf(QStringLiteral("dangerous.nukeLocalData"));
    ASSERT_EQ(wipes.size(), 1);
    EXPECT_EQ(wipes[0].timeout, LocalDataWipe::kWipeTimeoutSeconds);
    EXPECT_EQ(wipesBeforeHangUp, std::vector<size_t>{0}) << "the call was not hung up before the wipe";
    EXPECT_FALSE(host->secrets.contains(QStringLiteral("orlimo_identity")));
    EXPECT_FALSE(host->secrets.contains(QString::fromLatin1(AuthService::kPinKeyEntry)));
    // Nothing marks the path: the dots stay and the screen never closes by itself.
    EXPECT_FALSE(closed->has_value());
    EXPECT_EQ(lock->entry().count(), 6);
}

// Whatever the core answers to its wipe, the duress PIN takes the identity, the PIN key and the
// client's cached copies, and starts again without a word: whoever forced the unlock must not find the
// account again, nor learn that anything failed.
TEST_F(LockScreenTest, ADuressWipeTheCoreFailsStillTakesTheIdentitySilently) {
    struct Case {
        const char* name;
        std::function<void(FakeServiceHost&)> answer;
    };
    const std::vector<Case> cases = {
        // As the core answers when it could not remove every file.
        {"refused",
         [](FakeServiceHost& h) {
             h.reply(QStringLiteral("dangerous.nukeLocalData"), QJsonValue(), 409,
                     QStringLiteral("some local files could not be removed"));
         }},
        // Without a reply the fake answers as the bridge does when its wait ends.
        {"timed out",
         [](FakeServiceHost& h) { h.replies.remove(QStringLiteral("dangerous.nukeLocalData")); }},
    };
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    host->cache = cache.path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh account.
        restarts = 0;
        host->errors.clear();
        host->account.clear();
        AuthService::resetForTest();
        ASSERT_TRUE(await(AuthService::setPin(QStringLiteral("123456"))));
        ASSERT_TRUE(await(AuthService::setDuressPin(QStringLiteral("999999"))));
        host->secrets.insert(QStringLiteral("orlimo_identity"), QStringLiteral("{}"));
        ASSERT_TRUE(QDir(cache.path()).mkpath(QStringLiteral("tmp/drawing")));
        c.answer(*host);
        openLock();
        type(QStringLiteral("999999"));
        ASSERT_TRUE(spinUntil([&] { return restarts == 1; }));
        EXPECT_TRUE(host->errors.isEmpty()) << host->errors.join(' ').toStdString();
        EXPECT_FALSE(host->secrets.contains(QStringLiteral("orlimo_identity")));
        EXPECT_FALSE(host->secrets.contains(QString::fromLatin1(AuthService::kPinKeyEntry)));
        EXPECT_TRUE(QDir(cache.path()).isEmpty()) << "the client's cached copies stayed";
        EXPECT_FALSE(LocalDataWipe::running());
        EXPECT_FALSE(closed->has_value());
        // The restart is the fixture's counter: the lock screen goes by hand before the next case.
        navigator->unseal(lock);
        navigator->pop();
        ASSERT_TRUE(spinUntil([&] { return lock.isNull(); }));
    }
}

// The core wiped, but the secure store refuses to let the identity go: the user is told, not sent off
// as if the account were gone while its identity stays on the device.
TEST_F(LockScreenTest, AnIdentityTheStoreKeepsIsNotReportedWiped) {
    host->secrets.insert(QStringLiteral("orlimo_identity"), QStringLiteral("{}"));
    openLock();
    host->secretStoreFails = true;
    type(QStringLiteral("999999"));
    ASSERT_TRUE(spinUntil([&] { return restarts == 1; }));
    ASSERT_EQ(host->callsOf(QStringLiteral("dangerous.nukeLocalData")).size(), 1);
    EXPECT_EQ(host->errors, QStringList{l10n().deleteFailed(QStringLiteral("store locked"))});
    EXPECT_TRUE(host->secrets.contains(QStringLiteral("orlimo_identity")));
    EXPECT_FALSE(LocalDataWipe::running());
}

TEST_F(LockScreenTest, WhileItLivesNothingReachesAboveOrBelowIt) {
    auto dialogAnswered = std::make_shared<bool>(false);
    auto dialog = showDialog(below, dialogAnswered);
    drainEvents();
    Overlay* overlay = Overlay::of(below);
    ASSERT_FALSE(overlay->entries().empty());
    QWidget* entry = overlay->entries().front();
    EXPECT_TRUE(entry->isVisible());

    openLock();
    EXPECT_FALSE(entry->isVisible());
    EXPECT_FALSE(below->isEnabled());
    // A pop from below cannot take it away; a page pushed from below waits beneath it.
    EXPECT_FALSE(Navigator::of(below)->pop());
    auto* late = new QWidget();
    navigator->push(late);
    drainEvents();
    EXPECT_EQ(navigator->top(), lock.data());
    // Escape does not close a lock screen that may not be left.
    QTest::keyClick(lock, Qt::Key_Escape);
    drainEvents();
    EXPECT_FALSE(closed->has_value());
    EXPECT_FALSE(*dialogAnswered);

    type(QStringLiteral("123456"));
    ASSERT_TRUE(spinUntil([&] { return closed->has_value(); }));
    EXPECT_EQ(navigator->top(), late);
    EXPECT_TRUE(below->isEnabled());
    EXPECT_TRUE(entry->isVisible());
    ModalRoute::of(entry->findChild<QWidget*>())->close();
    ASSERT_TRUE(spinUntil([&] { return *dialogAnswered; }));
}

TEST_F(LockScreenTest, AClosableLockLeavesWithoutAValueOnEscape) {
    openLock(true);
    QTest::keyClick(lock, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return closed->has_value(); }));
    EXPECT_FALSE(closed->value().isValid());
}

// Every back action of the desktop leaves a closable lock screen without a value, and none leaves one
// that may not be left.
TEST_F(LockScreenTest, EveryBackActionLeavesOnlyAClosableLock) {
    struct Back {
        const char* name;
        std::function<void(LockScreenPage*)> act;
    };
    const std::vector<Back> backs = {
        {"Escape", [](LockScreenPage* l) { QTest::keyClick(l, Qt::Key_Escape); }},
        {"Alt+Left", [](LockScreenPage* l) { QTest::keyClick(l, Qt::Key_Left, Qt::AltModifier); }},
        {"the Back key", [](LockScreenPage* l) { QTest::keyClick(l, Qt::Key_Back); }},
        {"the mouse's back button on a key",
         [](LockScreenPage* l) {
             // The press acts: the screen may be gone before a release.
             QTest::mousePress(l->findChild<QWidget*>(QStringLiteral("pinKey5")), Qt::BackButton);
         }},
    };
    for (const Back& b : backs) {
        SCOPED_TRACE(b.name);
        openLock(false);
        b.act(lock);
        drainEvents();
        EXPECT_FALSE(closed->has_value()) << "a lock that may not be left was left";
        EXPECT_EQ(navigator->top(), lock.data());
        EXPECT_EQ(lock->entry().count(), 0) << "the back action typed a digit";
        type(QStringLiteral("123456"));
        ASSERT_TRUE(spinUntil([&] { return closed->has_value(); }));

        openLock(true);
        b.act(lock);
        ASSERT_TRUE(spinUntil([&] { return closed->has_value(); }));
        EXPECT_FALSE(closed->value().isValid()) << "left with a value";
        EXPECT_EQ(navigator->top(), below);
    }
}

// Digits and their removal tick with the selection click; a right PIN ends on a light impact.
TEST_F(LockScreenTest, DigitsTickWithTheSelectionClick) {
    openLock();
    haptics.clear();
    type(QStringLiteral("12"));
    QTest::keyClick(lock, Qt::Key_Backspace);
    EXPECT_EQ(haptics.requests(),
              (std::vector<HapticImpact>{HapticImpact::SelectionClick, HapticImpact::SelectionClick,
                                         HapticImpact::SelectionClick}));
}

// In a window too short for the column the screen scrolls, so the pad's last row can be reached; the
// biometric button carries its fingerprint.
TEST_F(LockScreenTest, AShortWindowScrollsTheColumn) {
    host->account.insert(QStringLiteral("biometricEnabled"), true);
    openLock();
    EXPECT_FALSE(lock->findChild<QAbstractButton*>(QStringLiteral("useBiometrics"))->icon().isNull());
    window.resize(480, 360);
    navigator->setGeometry(window.rect());
    drainEvents();
    auto* scroll = lock->findChild<QScrollArea*>(QStringLiteral("lockScroll"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the column is cut off instead of scrolling";
    bar->setValue(bar->maximum());
    drainEvents();
    QWidget* zero = lock->findChild<QWidget*>(QStringLiteral("pinKey0"));
    const QRect shown(zero->mapTo(scroll->viewport(), QPoint(0, 0)), zero->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "the last row cannot be reached";
    QTest::mouseClick(zero, Qt::LeftButton);
    EXPECT_EQ(lock->entry().count(), 1);
    // A tall window has nothing to scroll: the pad sits at the bottom.
    window.resize(480, 900);
    navigator->setGeometry(window.rect());
    drainEvents();
    EXPECT_EQ(bar->maximum(), 0);
}

TEST_F(LockScreenTest, WithoutThePinKeyItSaysSoAndOffersRetry) {
    AuthService::resetForTest();
    host->secretStoreFails = true;
    lock = new LockScreenPage(false);
    navigator->push(lock, RouteOptions{RouteTransition::None, true});
    ASSERT_TRUE(spinUntil([&] { return lock->initializationFailed(); }));
    EXPECT_FALSE(lock->findChild<QWidget*>(QStringLiteral("pinPad"))->isVisible());
    EXPECT_TRUE(lock->findChild<QWidget*>(QStringLiteral("lockRetry"))->isVisible());
    type(QStringLiteral("123456"));
    EXPECT_EQ(lock->entry().count(), 0);

    host->secretStoreFails = false;
    QTest::mouseClick(lock->findChild<QWidget*>(QStringLiteral("lockRetry")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return lock->hasPin() && !lock->initializationFailed(); }));
    EXPECT_TRUE(lock->findChild<QWidget*>(QStringLiteral("pinPad"))->isVisible());
}

// While the store cannot be read the right PIN is neither accepted nor shaken off as wrong: the
// screen stays locked and says it failed, with Retry, and opens with the PIN once the store answers.
TEST_F(LockScreenTest, AStoreThatCannotBeReadIsNotAWrongPin) {
    struct Case {
        const char* key;
        const char* typed;  // the right PIN, or one that might be the duress PIN
    };
    for (const Case c : {Case{"pinHash", "123456"}, Case{"duressPin", "123455"}}) {
        SCOPED_TRACE(c.key);
        openLock();
        host->failingReads = {QString::fromLatin1(c.key)};
        haptics.clear();
        type(QString::fromLatin1(c.typed));
        ASSERT_TRUE(spinUntil([&] { return lock->initializationFailed() || lock->entry().count() == 0; }));
        EXPECT_TRUE(lock->initializationFailed());
        EXPECT_EQ(std::count(haptics.requests().begin(), haptics.requests().end(), HapticImpact::Heavy), 0)
            << "it shook as if the PIN were wrong";
        EXPECT_TRUE(lock->findChild<QWidget*>(QStringLiteral("lockRetry"))->isVisible());
        EXPECT_EQ(lock->findChild<QLabel*>(QStringLiteral("lockSubtitle"))->text(),
                  l10n().initializationFailed());
        EXPECT_FALSE(closed->has_value());
        EXPECT_EQ(restarts, 0);

        host->failingReads.clear();
        QTest::mouseClick(lock->findChild<QWidget*>(QStringLiteral("lockRetry")), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !lock->initializationFailed(); }));
        type(QStringLiteral("123456"));
        ASSERT_TRUE(spinUntil([&] { return closed->has_value(); }));
        EXPECT_EQ(closed->value(), QVariant(true));
    }
    // A read that fails when the screen opens shows the failure at once, and Retry reads again.
    host->failingReads = {QStringLiteral("pinHash")};
    lock = new LockScreenPage(false);
    navigator->push(lock, RouteOptions{RouteTransition::None, true});
    ASSERT_TRUE(spinUntil([&] { return lock->initializationFailed(); }));
    EXPECT_FALSE(lock->findChild<QWidget*>(QStringLiteral("pinPad"))->isVisible());
}

// A user without a PIN whose store could not be read is put in front of the lock (a failed read fails
// closed while nothing is known): once Retry reads the store and finds no PIN, the lock goes by itself.
// From then on a failed read in this run no longer locks; once a PIN is set again, it does.
TEST_F(LockScreenTest, ALockThatFindsNoPinOnARetryGoesByItself) {
    ASSERT_TRUE(await(AuthService::clearPin()));
    AuthService::resetForTest();  // a new run: nothing is known of the PIN yet
    host->failingReads = {QStringLiteral("pinHash")};
    EXPECT_TRUE(AuthService::shouldLock());
    lock = new LockScreenPage(false);
    closed = std::make_shared<std::optional<QVariant>>();
    running = capture(navigator->push(lock, RouteOptions{RouteTransition::None, true}), closed);
    ASSERT_TRUE(spinUntil([&] { return lock->initializationFailed(); }));

    host->failingReads.clear();
    QTest::mouseClick(lock->findChild<QWidget*>(QStringLiteral("lockRetry")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return closed->has_value(); })) << "the lock stayed with no PIN to ask for";
    EXPECT_EQ(closed->value(), QVariant(true));
    EXPECT_EQ(navigator->top(), below);

    host->failingReads = {QStringLiteral("pinHash")};
    EXPECT_FALSE(AuthService::shouldLock()) << "this run read that there is no PIN";
    const QString reader = Global::currentUserId;
    Global::currentUserId = QStringLiteral("another-account");
    EXPECT_TRUE(AuthService::shouldLock()) << "what was read in another account tells nothing";
    Global::currentUserId = reader;
    host->failingReads.clear();
    ASSERT_TRUE(await(AuthService::setPin(QStringLiteral("123456"))));
    host->failingReads = {QStringLiteral("pinHash")};
    EXPECT_TRUE(AuthService::shouldLock()) << "with a PIN known, a failed read fails closed";
}
