// When the control that has the keyboard goes away because of what it started (hidden, disabled or
// rebuilt while the core answers), the keyboard stays in the page it was in: no ring shows, it never
// lands on the rail, and one more Return presses nothing the user did not choose. Through the real
// window, the real core and corvane-peer as the other person.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "keyboard_probe.h"
#include "models/user.h"
#include "orlimo_app.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/private_chat_page.h"
#include "pages/contacts/add_friend_page.h"
#include "pages/contacts/contacts_services.h"
#include "pages/contacts/friend_requests_page.h"
#include "pages/contacts/user_detail_page.h"
#include "pages/security/pin_biometric_page.h"
#include "pages/security/security_services.h"
#include "pages/shell/message_search_page.h"
#include "peer_process.h"
#include "qstring_printer.h"
#include "real_core_shell.h"
#include "services/auth_service.h"
#include "ui/focus_ring.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"
#include "ui/overlay.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

class KeyboardHandOffFlows : public RealCoreShellTest {
protected:
    void SetUp() override {
        RealCoreShellTest::SetUp();
        installContactsServices();
        installSecurityServices();
        AuthService::resetForTest();
        window.hide();
        root = showRealRoot();
        auto* registration = findShown<RegisterPage>(root.get());
        ASSERT_NE(registration, nullptr);
        auto* field = registration->findChild<FilledTextField*>(QStringLiteral("nicknameField"));
        QTest::keyClicks(field, QStringLiteral("Robin"));
        QTest::keyClick(field, Qt::Key_Return);
        home = findShown<HomePage>(root.get());
        ASSERT_NE(home, nullptr);
        root->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
        peer = std::make_unique<PeerProcess>(dir.path() + QStringLiteral("/peer"), QStringLiteral("Sam"));
        ASSERT_TRUE(peer->ready());
    }
    void TearDown() override {
        peer.reset();
        root.reset();
        drainEvents();
        AuthService::resetForTest();
        RealCoreShellTest::TearDown();
    }
    // Opens `page` beside the home screen as the shell does and waits for it to rest there.
    QWidget* open(QWidget* page) {
        ShellServices::current().pushPage(home, [page] { return page; });
        spinUntil([&] {
            Navigator* nav = Navigator::of(page);
            return page->isVisible() && nav != nullptr && !nav->isAnimating();
        });
        drainEvents();
        return page;
    }
    // The shown, enabled widget of type W named `name` in `scope` or in an open dialog.
    template <typename W = QWidget>
    W* shown(QWidget* scope, const QString& name) {
        W* found = nullptr;
        spinUntil([&] {
            QList<QWidget*> places{scope};
            for (QWidget* entry : Overlay::of(root.get())->entries()) {
                places.append(entry);
            }
            for (QWidget* place : places) {
                for (W* w : place->findChildren<W*>(name)) {
                    if (w->isVisible() && w->isEnabled()) {
                        found = w;
                    }
                }
            }
            return found != nullptr;
        });
        return found;
    }
    bool dialogOpen() const {
        const auto routes = root->findChildren<ModalRoute*>();
        return std::any_of(routes.begin(), routes.end(), [](const ModalRoute* r) { return r->isVisible(); });
    }
    QString openEntries() const {
        QString names;
        for (const QWidget* e : Overlay::of(root.get())->entries()) {
            if (e->isVisible()) {
                names += QStringLiteral(", open: ") + whoHas(e);
                for (const QWidget* c : e->findChildren<QWidget*>()) {
                    if (!c->objectName().isEmpty()) {
                        names += QStringLiteral(" ") + c->objectName();
                    }
                }
            }
        }
        return names;
    }
    // Presses Escape where the keyboard is until `page` closes (what it holds closes first); returns the
    // page that then shows in its place, or null when it never closed.
    QWidget* closeByEscape(QPointer<QWidget> page) {
        QPointer<Navigator> nav = Navigator::of(page);
        for (int i = 0; i < 3 && page; ++i) {
            key(Qt::Key_Escape);
            settleClosing();
        }
        spinUntil([&] { return page.isNull() && nav && !nav->isAnimating(); });
        return page.isNull() && nav ? nav->top() : nullptr;
    }
    static void key(Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); }
    static void type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    // Puts the keyboard on `control` as Tab does, then presses it with Space.
    static void pressByKeyboard(QWidget* control) {
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Space);
    }

    std::unique_ptr<OrlimoApp> root;
    HomePage* home = nullptr;
    std::unique_ptr<PeerProcess> peer;
};

TEST_F(KeyboardHandOffFlows, WhenWhatTheUserPressedGoesAwayTheKeyboardStaysInThePageWithoutTheRing) {
    struct Row {
        const char* name;
        // Opens the page the action is taken on and takes it; returns the page the keyboard must stay in.
        std::function<QWidget*()> act;
        // What then has the keyboard: its name, empty for the page itself, or "*" for anything in it.
        QString expected;
        // What one more Return did, when it is right.
        std::function<bool(QWidget* page)> returnDid;
    };
    const QString me = CurrentUser::get().userId;
    QPointer<AddFriendPage> addFriend;
    std::unique_ptr<PeerProcess> other;
    const std::vector<Row> rows = {
        // The core answers later: the button is busy and the results rebuilt while it does.
        {"Add Friend's search by Return",
         [&]() -> QWidget* {
             addFriend = new AddFriendPage();
             open(addFriend);
             QTest::keyClicks(addFriend->searchField(), peer->userId());
             // Search, reached by Tab, hides while the core looks.
             auto* search = shown<QAbstractButton>(addFriend, QStringLiteral("addFriendSearchButton"));
             search->setFocus(Qt::TabFocusReason);
             QTest::keyClick(search, Qt::Key_Return);
             shown(addFriend, QStringLiteral("addButton"));
             return addFriend;
         },
         // Back on Search once it shows again: Return searches again, and the result stays.
         QStringLiteral("addFriendSearchButton"),
         [&](QWidget* page) { return shown(page, QStringLiteral("addButton")) != nullptr && !dialogOpen(); }},
        // The request sent, Add Friend leaves: the keyboard stays in the page that shows now.
        {"Send Friend Request sent",
         [&]() -> QWidget* {
             QPointer<Navigator> nav = Navigator::of(addFriend);
             pressByKeyboard(shown(addFriend, QStringLiteral("addButton")));
             pressByKeyboard(shown(addFriend, QStringLiteral("dialogSend")));
             peer->waitEvent(QStringLiteral("friendRequest"));
             spinUntil([&] { return addFriend.isNull() && !dialogOpen(); });
             return nav ? nav->top() : nullptr;
         },
         QStringLiteral("*"), [&](QWidget*) { return !dialogOpen(); }},
        {"Accept in New Friends",
         [&]() -> QWidget* {
             // Sam takes Robin's request; Kim asks Robin.
             EXPECT_TRUE(peer->acceptFriend(me));
             other =
                 std::make_unique<PeerProcess>(dir.path() + QStringLiteral("/other"), QStringLiteral("Kim"));
             EXPECT_TRUE(other->requestFriend(me));
             auto* page = new FriendRequestsPage();
             open(page);
             pressByKeyboard(shown<QAbstractButton>(page, QStringLiteral("requestAccept")));
             spinUntil([&] { return page->findChild<QWidget*>(QStringLiteral("requestAccept")) == nullptr; });
             return page;
         },
         {},
         [](QWidget*) { return true; }},
        {"a remark saved",
         [&]() -> QWidget* {
             auto* page = new UserDetailPage(peer->userId(), QString());
             open(page);
             QWidget* row = shown(page, QStringLiteral("remarkRow"));
             row->setFocus(Qt::TabFocusReason);
             QTest::keyClick(row, Qt::Key_Return);
             spinUntil([&] { return dialogOpen(); });
             type(QStringLiteral("Sammy"));
             key(Qt::Key_Return);
             spinUntil([&] {
                 auto* value = page->findChild<QLabel*>(QStringLiteral("remarkRowValue"));
                 return !dialogOpen() && value != nullptr && value->text() == QStringLiteral("Sammy");
             });
             return page;
         },
         // The row pressed is built anew: the keyboard rests on the page, where Return presses nothing.
         {},
         [&](QWidget*) { return !dialogOpen(); }},
        {"a PIN set",
         [&]() -> QWidget* {
             auto* page = new PinBiometricPage();
             open(page);
             pressByKeyboard(shown<QAbstractButton>(page, QStringLiteral("setPinRow")));
             spinUntil([&] { return dialogOpen(); });
             type(QStringLiteral("246810"));
             key(Qt::Key_Tab);
             type(QStringLiteral("246810"));
             key(Qt::Key_Return);
             spinUntil([&] { return AuthService::hasPin() && !dialogOpen(); });
             return page;
         },
         {},
         [&](QWidget*) { return !dialogOpen(); }},
        // The chat closed by Escape from its composer: the keyboard stays in the page under it.
        {"closing a chat",
         [&]() -> QWidget* {
             installChatPages(ShellServices::current());
             QPointer<PrivateChatPage> chat = new PrivateChatPage(peer->userId(), QStringLiteral("Sam"));
             open(chat);
             spinUntil([&] { return chat->peerInfo().has_value(); });
             type(QStringLiteral("hi"));
             return closeByEscape(chat.data());
         },
         QStringLiteral("*"), [&](QWidget*) { return !dialogOpen(); }},
        // The conversations' search opened by its button and closed by Escape.
        {"closing a search",
         [&]() -> QWidget* {
             auto* button = shown<QAbstractButton>(home, QStringLiteral("searchMessages"));
             button->setFocus(Qt::TabFocusReason);
             QTest::keyClick(button, Qt::Key_Return);
             QPointer<MessageSearchPage> search;
             spinUntil([&] {
                 search = root->findChild<MessageSearchPage*>();
                 return search && search->isVisible() && !Navigator::of(search)->isAnimating();
             });
             type(QStringLiteral("Sam"));
             return closeByEscape(search.data());
         },
         QStringLiteral("*"), [&](QWidget*) { return !dialogOpen(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int tab = home->selectedIndex();
        QPointer<QWidget> page = row.act();
        ASSERT_TRUE(page);
        Navigator* nav = Navigator::of(page);
        ASSERT_NE(nav, nullptr);
        const int depth = nav->depth();
        settleClosing();

        QWidget* keyboard = QApplication::focusWidget();
        if (keyboard == nullptr) {
            ADD_FAILURE() << "the keyboard went nowhere";
            continue;
        }
        if (row.expected == QLatin1String("*")) {
        } else if (row.expected.isEmpty()) {
            EXPECT_EQ(keyboard, page.data()) << "the keyboard is at " << whoHas(keyboard).toStdString();
        } else {
            EXPECT_EQ(keyboard->objectName(), row.expected)
                << "the keyboard is at " << whoHas(keyboard).toStdString();
        }
        EXPECT_TRUE(keyboard == page || page->isAncestorOf(keyboard))
            << "the keyboard left the page for " << whoHas(keyboard).toStdString();
        EXPECT_FALSE(FocusRing::shown(keyboard)) << "a ring shows on " << whoHas(keyboard).toStdString();

        QTest::keyClick(keyboard, Qt::Key_Return);
        settleClosing();
        EXPECT_TRUE(row.returnDid(page))
            << "after Return the keyboard is at " << whoHas(QApplication::focusWidget()).toStdString()
            << openEntries().toStdString();
        EXPECT_EQ(nav->top(), page.data()) << "Return left the page or opened another";
        EXPECT_EQ(nav->depth(), depth);
        EXPECT_EQ(root->rootNavigator()->top(), home) << "Return opened a page over the home screen";
        EXPECT_EQ(home->selectedIndex(), tab) << "Return pressed the rail";
    }
}

}  // namespace
