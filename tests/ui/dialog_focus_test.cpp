// Every dialog that holds a field, opened from its own screen in an active window: what the user types
// with no click lands in the dialog's first field, and Tab walks its fields in order.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>
#include <memory>

#include "await_task.h"
#include "contacts_window.h"
#include "pages/contacts/add_friend_page.h"
#include "pages/contacts/user_detail_page.h"
#include "pages/polls/create_poll_page.h"
#include "pages/security/account_security_page.h"
#include "pages/security/backup_setup_page.h"
#include "pages/security/mnemonic_page.h"
#include "pages/security/pin_biometric_page.h"
#include "poll_test_window.h"
#include "recovery_fixture.h"
#include "services/auth_service.h"
#include "ui/modal_route.h"

using testing_support::await;
using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

const QString kPhrase =
    QStringLiteral("abandon ability able about above absent absorb abstract absurd abuse access accident");

QString textOf(const QWidget* w) {
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) {
        return line->text();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
        return plain->toPlainText();
    }
    return {};
}

QString nameOf(const QWidget* w) {
    return w == nullptr ? QStringLiteral("nothing")
                        : QStringLiteral("%1 \"%2\"").arg(w->metaObject()->className(), w->objectName());
}

// The security screens live on the recovery fixture's core and window; the contact and poll screens
// bring windows of their own over their own fake cores.
class DialogFocusTest : public RecoveryFixture {
protected:
    void SetUp() override {
        RecoveryFixture::SetUp();
        AuthService::resetForTest();
    }
    void TearDown() override {
        keep.reset();
        drainEvents();
        AuthService::resetForTest();
        RecoveryFixture::TearDown();
    }
    // A screen of the security area in a window of its own, over the fixture's core and host.
    struct SecurityWindow {
        QWidget window;
        Navigator* navigator = new Navigator(&window);
    };
    QWidget* pushSecurity(QWidget* page) {
        auto w = std::make_shared<SecurityWindow>();
        w->window.resize(480, 800);
        w->navigator->setGeometry(w->window.rect());
        w->window.show();
        w->navigator->push(page);
        spinUntil([&] { return !w->navigator->isAnimating(); }, 3000);
        drainEvents();
        keep = w;
        return &w->window;
    }
    // Whatever a row builds lives until the row ends.
    std::shared_ptr<void> keep;
    static void clickIn(QWidget* scope, const QString& name) {
        QAbstractButton* b = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            for (auto* c : scope->findChildren<QAbstractButton*>(name)) {
                if (c->isVisible() && c->isEnabled()) {
                    b = c;
                }
            }
            return b != nullptr;
        })) << "no button "
            << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

}  // namespace

TEST_F(DialogFocusTest, TypingWithNoClickLandsInTheDialogsFieldsAndTabWalksThemInOrder) {
    struct Case {
        const char* name;
        // Shows the screen and returns its window, active before the dialog opens.
        std::function<QWidget*()> show;
        // Opens the dialog the way the user does.
        std::function<void(QWidget* window)> open;
        QStringList fields;  // in the order Tab visits them
        QStringList typed;   // what is typed into each
    };
    const auto contacts = [this](const QString& id, int relationship, QWidget* (*make)()) {
        return [this, id, relationship, make]() -> QWidget* {
            auto w = std::make_shared<ContactsWindow>();
            w->core->details.insert(id, detailData(id, QStringLiteral("Ann"), relationship));
            w->show(make());
            keep = w;
            return &w->window;
        };
    };
    const QString digits = QStringLiteral("246810");
    const std::vector<Case> cases = {
        {"remark, user details",
         contacts(QStringLiteral("u-ann"), 1,
                  [] { return static_cast<QWidget*>(new UserDetailPage("u-ann", "Ann")); }),
         [](QWidget* w) {
             QWidget* row = nullptr;
             ASSERT_TRUE(spinUntil([&] { return (row = w->findChild<QWidget*>("remarkRow")) != nullptr; }));
             QTest::mouseClick(row, Qt::LeftButton);
         },
         {"remarkField"},
         {"Annie"}},
        {"friend request, user details",
         contacts(QStringLiteral("u-ann"), 0,
                  [] { return static_cast<QWidget*>(new UserDetailPage("u-ann", "Ann")); }),
         [](QWidget* w) { clickIn(w, "sendRequestButton"); },
         {"requestMessage"},
         {" from the climbing wall"}},
        {"friend request, add friend",
         contacts(QStringLiteral("u-ann"), 0, [] { return static_cast<QWidget*>(new AddFriendPage()); }),
         [](QWidget* w) {
             auto* page = w->findChild<AddFriendPage*>();
             page->searchField()->setText("u-ann");
             clickIn(w, "addFriendSearchButton");
             clickIn(w, "addButton");
         },
         {"requestMessage"},
         {" from the climbing wall"}},
        {"poll import, create poll",
         [this]() -> QWidget* {
             auto w = std::make_shared<PollTestWindow>();
             w->navigator->push(new CreatePollPage(QStringLiteral("g-1")));
             w->settle();
             keep = w;
             return &w->window;
         },
         [](QWidget* w) { clickIn(w, "importButton"); },
         {"pollImportText"},
         {"Lunch?"}},
        {"delete the recovery phrase",
         [&] {
             core->syncReplies["storage.getMnemonic"] = ok({{"mnemonic", kPhrase}});
             return pushSecurity(new MnemonicPage());
         },
         [](QWidget* w) { clickIn(w, "deleteRecoveryPhrase"); },
         {"deletePhraseField"},
         {kPhrase}},
        {"backup without the phrase",
         [&] {
             core->syncReplies["storage.getMnemonic"] = ok({{"mnemonic", QString()}});
             core->syncReplies["storage.backupSize"] = ok({{"total_bytes", 10}, {"no_attach_bytes", 5}});
             auto* page = new BackupSetupPage();
             QWidget* shown = pushSecurity(page);
             page->setFields(QStringLiteral("pw"), QStringLiteral("pw"), QString());
             return shown;
         },
         [](QWidget* w) { clickIn(w, "startBackup"); },
         {"backupPhraseField"},
         {kPhrase}},
        {"delete account",
         [&] { return pushSecurity(new AccountSecurityPage()); },
         [](QWidget* w) { clickIn(w, "deleteAccountRow"); },
         {"zeroField"},
         {"ZERO"}},
        {"set PIN",
         [&] { return pushSecurity(new PinBiometricPage()); },
         [](QWidget* w) { clickIn(w, "setPinRow"); },
         {"pinField0", "pinField1"},
         {digits, QStringLiteral("135799")}},
        {"change PIN",
         [&] {
             EXPECT_TRUE(await(AuthService::setPin(QStringLiteral("123456"))));
             return pushSecurity(new PinBiometricPage());
         },
         [](QWidget* w) { clickIn(w, "changePinRow"); },
         {"pinField0", "pinField1", "pinField2"},
         {QStringLiteral("123456"), digits, QStringLiteral("135799")}},
        {"remove PIN",
         [&] {
             EXPECT_TRUE(await(AuthService::setPin(QStringLiteral("123456"))));
             return pushSecurity(new PinBiometricPage());
         },
         [](QWidget* w) { clickIn(w, "removePinRow"); },
         {"pinField0"},
         {digits}},
    };
    // A row that fails stops there; the next row starts afresh.
    const auto run = [&](const Case& c) {
        QWidget* shown = c.show();
        ASSERT_NE(shown, nullptr);
        shown->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
        c.open(shown);
        QWidget* first = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            first = shown->findChild<QWidget*>(c.fields.first());
            return first != nullptr && first->isVisible() && ModalRoute::of(first) != nullptr;
        }));
        ModalRoute* route = ModalRoute::of(first);
        for (int i = 0; i < c.fields.size(); ++i) {
            SCOPED_TRACE(c.fields[i].toStdString());
            auto* field = route->findChild<QWidget*>(c.fields[i]);
            ASSERT_NE(field, nullptr);
            QWidget* keyboard = QApplication::focusWidget();
            ASSERT_EQ(keyboard, field) << "the keyboard is at " << nameOf(keyboard).toStdString();
            const QString before = textOf(field);
            QTest::keyClicks(keyboard, c.typed[i]);
            EXPECT_EQ(textOf(field), before + c.typed[i]);
            if (i + 1 < c.fields.size()) {
                QTest::keyClick(keyboard, Qt::Key_Tab);
            }
        }
        // However often Tab is pressed, the keyboard stays in the dialog and comes round to the first
        // field again.
        if (c.fields.size() > 1) {
            bool cameRound = false;
            for (int i = 0; i < 8 && !cameRound; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                ASSERT_TRUE(route->isAncestorOf(QApplication::focusWidget()))
                    << "Tab left the dialog for " << nameOf(QApplication::focusWidget()).toStdString();
                cameRound = QApplication::focusWidget() == first;
            }
            EXPECT_TRUE(cameRound);
        }
        route->close();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthService::resetForTest();
        installHandler(core);
        run(c);
        drainEvents();
        keep.reset();
        drainEvents();
    }
}
