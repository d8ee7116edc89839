// When the control that has the keyboard goes away because of what it started (hidden, disabled or
// rebuilt while the core answers), the keyboard stays in the page it was in: no ring shows, it never
// lands on the rail, and one more Return presses nothing the user did not choose. Through the real
// window, the real core and corvane-peer as the other person.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "common/global.h"
#include "keyboard_probe.h"
#include "libso/core_api_http.h"
#include "libso/core_api_storage.h"
#include "models/user.h"
#include "orlimo_app.h"
#include "pages/chat/chat_pages.h"
#include "pages/chat/private_chat_page.h"
#include "pages/contacts/add_friend_page.h"
#include "pages/contacts/blocked_users_page.h"
#include "pages/contacts/contacts_services.h"
#include "pages/contacts/friend_requests_page.h"
#include "pages/contacts/user_detail_page.h"
#include "pages/groups/group_screens.h"
#include "pages/groups/group_settings_page.h"
#include "pages/media/voice_recorder_controls.h"
#include "pages/media/voice_recorder_widget.h"
#include "pages/security/lock_screen_page.h"
#include "pages/security/pin_biometric_page.h"
#include "pages/security/security_services.h"
#include "pages/shell/message_search_page.h"
#include "peer_process.h"
#include "platform/audio_recorder_factory.h"
#include "platform/fake_audio_recorder.h"
#include "qstring_printer.h"
#include "real_core_shell.h"
#include "services/auth_service.h"
#include "ui/focus_ring.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"
#include "ui/overlay.h"

using testing_support::await;
using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

class KeyboardHandOffFlows : public RealCoreShellTest {
protected:
    void SetUp() override {
        RealCoreShellTest::SetUp();
        installContactsServices();
        installSecurityServices();
        installGroupServices();
        AuthService::resetForTest();
        window.hide();
        // As the application starts it: going to the background ends the unlocked session.
        OrlimoApp::Hooks hooks;
        hooks.onPaused = [] { AuthService::sessionUnlocked = false; };
        root = showRealRoot(std::move(hooks));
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
        AudioRecorderFactory::set(nullptr);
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
    QPointer<VoiceRecorderWidget> recorder;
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
        // Stop hides itself for Re-record, Preview and Send: the keyboard stays in the sheet, and one
        // more Return sends nothing the user did not choose.
        {"Stop recording",
         [&]() -> QWidget* {
             AudioRecorderFactory::set([] {
                 auto r = std::make_unique<FakeAudioRecorder>();
                 r->samples = QByteArray(32000, '\2');
                 return r;
             });
             QPointer<PrivateChatPage> chat = new PrivateChatPage(peer->userId(), QStringLiteral("Sam"));
             open(chat);
             spinUntil([&] { return chat->peerInfo().has_value(); });
             // The draft left by the chat closed before goes; the composer's button, empty, opens the
             // recorder.
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
             key(Qt::Key_Backspace);
             pressByKeyboard(shown<QAbstractButton>(chat, QStringLiteral("sendButton")));
             recorder = shown<VoiceRecorderWidget>(chat, QStringLiteral("voiceRecorder"));
             if (recorder.isNull()) {
                 return nullptr;
             }
             pressByKeyboard(recorder->recordButton());
             spinUntil([&] { return recorder->elapsedSeconds() >= 1; }, 10000);
             key(Qt::Key_Space);
             spinUntil([&] { return recorder->phase() == VoiceRecorderWidget::Phase::ready; });
             return ModalRoute::of(recorder);
         },
         // Nothing took Stop's place: the keyboard rests on the sheet, where Return presses nothing.
         {},
         [&](QWidget*) {
             return recorder && recorder->phase() == VoiceRecorderWidget::Phase::ready && dialogOpen();
         }},
        // Disbanded, the group's settings go from under the keyboard, with the dialog that confirmed it.
        {"closing Disband",
         [&]() -> QWidget* {
             // The recorder left open by the row before closes by Escape.
             while (recorder && ModalRoute::of(recorder) != nullptr) {
                 key(Qt::Key_Escape);
                 settleClosing();
             }
             const auto created = testing_support::await(CoreApi::StorageHttp::createGroup(
                 QStringLiteral("Choir"), QString(), QStringList{peer->userId()}));
             EXPECT_TRUE(created.ok() && created.data) << created.message.toStdString();
             if (!created.data) {
                 return nullptr;
             }
             QPointer<GroupSettingsPage> settings =
                 new GroupSettingsPage(created.data->localGroupId, QStringLiteral("Choir"));
             QPointer<Navigator> nav = Navigator::of(open(settings));
             spinUntil([&] { return settings->pageInfo().has_value(); });
             pressByKeyboard(shown(settings, QStringLiteral("disbandGroupEntry")));
             pressByKeyboard(shown(settings, QStringLiteral("confirmAction")));
             spinUntil([&] { return settings.isNull() && !dialogOpen() && nav && !nav->isAnimating(); },
                       15000);
             return settings.isNull() && nav ? nav->top() : nullptr;
         },
         {},
         [&](QWidget*) { return !dialogOpen(); }},
        // Pressed and confirmed, Unblock (n) is disabled while the core unblocks, then hidden.
        {"Unblock (n)",
         [&]() -> QWidget* {
             EXPECT_TRUE(
                 testing_support::await(CoreApi::Storage::changeRelationshipStatus(
                                            other->userId(), int(CoreApi::Storage::Relationship::blocked)))
                     .ok());
             auto* page = new BlockedUsersPage();
             open(page);
             pressByKeyboard(shown(page, QStringLiteral("blockedSelect")));
             auto* list = shown<QListView>(page, QStringLiteral("blockedList"));
             spinUntil([&] { return list->model()->rowCount() > 0; });
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               list->visualRect(list->model()->index(0, 0)).center());
             pressByKeyboard(shown(page, QStringLiteral("unblockSelected")));
             pressByKeyboard(shown(page, QStringLiteral("dialogConfirm")));
             spinUntil([&] { return list->model()->rowCount() == 0 && !dialogOpen(); }, 15000);
             return page;
         },
         {},
         [&](QWidget*) { return !dialogOpen(); }},
        // Opened by a click, Edit Profile's Back shows no ring, and Return does not press it.
        {"a page opened by a click",
         [&]() -> QWidget* {
             auto* profile = new UserDetailPage(me, QString());
             QPointer<Navigator> nav = Navigator::of(open(profile));
             QTest::mouseClick(shown(profile, QStringLiteral("editProfileButton")), Qt::LeftButton);
             spinUntil([&] { return nav && nav->top() != profile && !nav->isAnimating(); });
             return nav ? nav->top() : nullptr;
         },
         {},
         [&](QWidget*) { return !dialogOpen(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int tab = home->selectedIndex();
        QPointer<QWidget> page = row.act();
        ASSERT_TRUE(page);
        Navigator* nav = Navigator::of(page);
        ASSERT_NE(nav, nullptr);
        const int depth = nav->depth();
        // The page, or the page under the sheet the keyboard must stay in.
        QWidget* shownPage = nav->top();
        ASSERT_TRUE(shownPage == page || ModalRoute::of(page) == page);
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
        EXPECT_EQ(nav->top(), shownPage) << "Return left the page or opened another";
        EXPECT_EQ(nav->depth(), depth);
        EXPECT_EQ(root->rootNavigator()->top(), home) << "Return opened a page over the home screen";
        EXPECT_EQ(home->selectedIndex(), tab) << "Return pressed the rail";
    }
}

// Auto-lock "Immediately" and the Remark dialog half filled: the window goes away and comes back as
// the desktop delivers it, which raises the lock on the application's own road. After the PIN the
// keyboard is in the dialog again: typing goes on there, Tab stays among its controls, Escape closes
// only the dialog, and Return answers the dialog and presses nothing of the page under it.
TEST_F(KeyboardHandOffFlows, AfterAnUnlockOnTheWindowsOwnRoadTheKeyboardIsInTheDialogThatWasOpen) {
    struct Road {
        const char* name;
        std::function<void(QWidget*window)> away, back;
        Qt::Key last;
        // The remark once the last key is pressed; empty when it is the one before.
        QString remark;
    };
    // With a window manager the window loses the desktop's focus, then is iconified; restored, its
    // pages show again while it is still inactive, and only then is it activated. Without one, it is
    // unmapped and mapped again.
    const std::vector<Road> roads = {
        {"minimised and restored",
         [](QWidget* w) {
             QApplication::setActiveWindow(nullptr);
             w->setWindowState(Qt::WindowMinimized);
         },
         [](QWidget* w) {
             w->setWindowState(Qt::WindowNoState);
             QApplication::setActiveWindow(w);
         },
         Qt::Key_Escape, QString()},
        {"hidden and shown", [](QWidget* w) { w->hide(); },
         [](QWidget* w) {
             w->show();
             QApplication::setActiveWindow(w);
         },
         Qt::Key_Return, QStringLiteral("Sam")},
    };
    ASSERT_TRUE(peer->requestFriend(CurrentUser::get().userId, QStringLiteral("It's Sam")));
    ASSERT_TRUE(await(CoreApi::Http::acceptFriend(peer->userId())).ok());
    ASSERT_TRUE(await(AuthService::setPin(QStringLiteral("123456"))));
    ASSERT_TRUE(await(AuthService::setAutoLockMinutes(0)));
    AuthService::sessionUnlocked = true;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        QGuiApplication::clipboard()->clear();
        QPointer<UserDetailPage> page = new UserDetailPage(peer->userId(), QString());
        open(page);
        Navigator* nav = Navigator::of(page);
        const auto remarkShown = [&] {
            auto* value = page->findChild<QLabel*>(QStringLiteral("remarkRowValue"));
            return value != nullptr ? value->text() : QString();
        };
        const QString before = remarkShown();
        QTest::mouseClick(shown(page, QStringLiteral("remarkRow")), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return dialogOpen(); }));
        QPointer<QLineEdit> field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(field);
        ModalRoute* dialog = ModalRoute::of(field);
        ASSERT_NE(dialog, nullptr);
        type(QStringLiteral("Sa"));

        road.away(root.get());
        ASSERT_TRUE(spinUntil([] { return Global::isInBackground; }));
        road.back(root.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
        QPointer<LockScreenPage> lock = findShown<LockScreenPage>(root.get());
        ASSERT_NE(lock, nullptr) << "no lock on the way back";
        ASSERT_TRUE(spinUntil([&] { return lock->hasPin(); }));
        type(QStringLiteral("123456"));
        ASSERT_TRUE(spinUntil([&] { return !Global::lockScreenShowing() && field && field->isVisible(); }));
        settleClosing();

        ASSERT_EQ(QApplication::focusWidget(), field.data())
            << "the keyboard is at " << whoHas(QApplication::focusWidget()).toStdString();
        type(QStringLiteral("m"));
        EXPECT_EQ(field->text(), QStringLiteral("Sam"));
        for (int i = 0; i < 4; ++i) {
            key(Qt::Key_Tab);
            EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()))
                << "Tab reached " << whoHas(QApplication::focusWidget()).toStdString();
        }
        field->setFocus(Qt::TabFocusReason);
        key(road.last);
        settleClosing();
        EXPECT_TRUE(spinUntil([&] { return !dialogOpen(); })) << "the dialog is still open";
        EXPECT_EQ(nav->top(), page.data()) << "the page under the dialog was left";
        const QString remark = road.remark.isEmpty() ? before : road.remark;
        EXPECT_TRUE(spinUntil([&] { return remarkShown() == remark; }))
            << "the remark reads " << remarkShown().toStdString();
        EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty())
            << "a copy button of the page was pressed";
        nav->pop();
        settleClosing();
    }
}

}  // namespace
