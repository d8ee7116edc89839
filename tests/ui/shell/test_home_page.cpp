#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "common/event_bus.h"
#include "common/global.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "models/user.h"
#include "pages/shell/home_page.h"
#include "pages/shell/message_list_page.h"
#include "pages/shell/page_support.h"
#include "pages/shell/shell_services.h"
#include "platform/share_receiver.h"
#include "shell_window.h"
#include "theme/theme.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/focus_ring.h"
#include "ui/lock_gate.h"
#include "ui/modal_route.h"
#include "ui/overlay.h"
#include "widgets/general_avatar.h"
#include "widgets/home_destinations.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

class HomePageTest : public ::testing::Test, public ShellWindowFixture {
protected:
    // The home screen is only ever shown to a signed-in user; without one there is nothing to lock.
    void SetUp() override {
        User me;
        me.userId = QStringLiteral("home-page-test-user");
        CurrentUser::set(me);
    }
    void TearDown() override { Global::setCurrentUser(std::nullopt); }
    HomePage* open(int width) {
        home = new HomePage();
        navigator->push(home);
        show(width, 800);
        return home;
    }
    int modalCount() const {
        int n = 0;
        for (QWidget* entry : Overlay::of(&window)->entries()) {
            n += qobject_cast<ModalRoute*>(entry) != nullptr ? 1 : 0;
        }
        return n;
    }
    HomePage* home = nullptr;
};

TEST_F(HomePageTest, LayoutSwitchesAtNineHundredPixels) {
    open(899);
    EXPECT_FALSE(home->isWide());
    EXPECT_EQ(home->rightPanel(), nullptr);
    resize(900);
    EXPECT_TRUE(home->isWide());
    ASSERT_NE(home->rightPanel(), nullptr);
    EXPECT_TRUE(home->messageList()->isVisible());
    resize(899);
    EXPECT_FALSE(home->isWide());
    EXPECT_TRUE(home->messageList()->isVisible()) << "the conversation list survives the switch";
}

TEST_F(HomePageTest, SwitchedOffWideLayoutStaysNarrowOnAWideWindow) {
    core->publicKv.insert(KvKey::desktopThreeColumnLayout, false);
    open(1400);
    EXPECT_FALSE(home->isWide());
}

TEST_F(HomePageTest, RightPanelTakesPushedScreensAndATabSelectionPopsThem) {
    open(1200);
    emitGlobalEvent(GlobalEventType::pushRightPanel,
                    QVariant::fromValue(PageBuilder([](QWidget*) { return new QWidget(); })));
    ASSERT_TRUE(spinUntil([&] { return home->rightPanel()->depth() == 2; }));
    home->_onTabSelected(1);
    EXPECT_EQ(home->rightPanel()->depth(), 1);
    EXPECT_EQ(home->selectedIndex(), 1);
}

// A conversation opened in the right panel belongs to the messages tab: the rail stops lighting the
// tab it was opened from; other screens leave the selection alone.
TEST_F(HomePageTest, AChatInTheRightPanelMovesTheSelectionToMessages) {
    open(1200);
    home->_onTabSelected(1);
    emitGlobalEvent(GlobalEventType::pushRightPanel,
                    QVariant::fromValue(PageBuilder([](QWidget*) { return new QWidget(); })));
    ASSERT_TRUE(spinUntil([&] { return home->rightPanel()->depth() == 2; }));
    EXPECT_EQ(home->selectedIndex(), 1);
    emitGlobalEvent(GlobalEventType::pushRightPanel, QVariant::fromValue(PageBuilder([](QWidget*) {
                        auto* chat = new QWidget();
                        chat->setProperty(PageSupport::kConversationPageProperty, true);
                        return chat;
                    })));
    ASSERT_TRUE(spinUntil([&] { return home->selectedIndex() == 0; }));
    EXPECT_EQ(home->rightPanel()->depth(), 2);
    EXPECT_EQ(home->destinations()->selected(), 0);
}

// The layout switch carries the open screens between the right panel and the window's navigator. A
// screen whose caller waits for its result (a drawing, a picked contact) answers that caller wherever it
// is popped; the window narrowing under the panel's screens is a real resize; and a window widened while
// a screen covers the home screen goes back to three columns.
TEST_F(HomePageTest, ScreensMovedByALayoutSwitchAnswerTheirCallersAndWideningUnderThemSwitchesBack) {
    open(1280);
    auto* chat = new QWidget();
    home->rightPanel()->push(chat);
    auto* board = new QWidget();
    std::optional<QVariant> drawn;
    auto waits = [](Navigator* on, QWidget* page, std::optional<QVariant>* out) -> QCoro::Task<> {
        *out = co_await on->push(page);
    }(home->rightPanel(), board, &drawn);
    drainEvents();

    resize(600);
    ASSERT_FALSE(home->isWide());
    ASSERT_EQ(navigator->depth(), 3);
    EXPECT_EQ(navigator->top(), board);
    EXPECT_TRUE(board->isVisible());
    EXPECT_FALSE(drawn.has_value()) << "the move answered the caller";

    resize(1280);
    ASSERT_TRUE(home->isWide()) << "widened under a covering screen, the home screen stayed in one column";
    EXPECT_TRUE(home->isVisible());
    ASSERT_EQ(home->rightPanel()->top(), board);
    EXPECT_EQ(navigator->depth(), 1);

    resize(600);
    ASSERT_EQ(navigator->top(), board);
    ASSERT_TRUE(navigator->pop(QByteArray("png")));
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->toByteArray(), QByteArray("png"));
    EXPECT_EQ(navigator->top(), chat);
}

// Every screen open when the layout switches keeps its place and its order: the right panel's go right
// above the home screen, beneath what already covers the window (a picture or a video open full
// screen, as the gallery and the player open), and back into the panel when the window widens again.
TEST_F(HomePageTest, ALayoutSwitchKeepsEveryOpenScreenInItsPlaceAndOrder) {
    const RouteOptions fullScreenMedia{RouteTransition::Fade, false};
    struct Case {
        const char* name;
        QStringList panel;  // opened in the right panel, bottom first
        QStringList over;   // opened over the whole window, bottom first
    };
    const std::vector<Case> cases = {
        {"a picture over a chat", {"chat"}, {"gallery"}},
        {"a video over a user's details", {"chat", "details"}, {"video"}},
        {"a picture over a drawing board", {"chat", "board"}, {"gallery"}},
        {"a call from a chat, a picture over it", {"chat", "call"}, {"gallery"}},
        {"a picture opened from another", {"chat"}, {"gallery", "second gallery"}},
        {"nothing over the panel", {"chat", "details"}, {}},
    };
    const auto names = [](Navigator* nav, int from) {
        QStringList out;
        for (int i = from; i < nav->depth(); ++i) {
            out << (nav->pageAt(i) ? nav->pageAt(i)->objectName() : QStringLiteral("gone"));
        }
        return out;
    };
    const auto page = [](const QString& name) {
        auto* w = new QWidget();
        w->setObjectName(name);
        return w;
    };
    open(1280);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : c.panel) {
            home->rightPanel()->push(page(name));
        }
        for (const QString& name : c.over) {
            navigator->push(page(name), fullScreenMedia);
        }
        drainEvents();

        resize(600);
        ASSERT_FALSE(home->isWide());
        EXPECT_EQ(names(navigator, 1), c.panel + c.over);
        EXPECT_TRUE(navigator->top()->isVisible());
        if (!c.over.isEmpty()) {
            EXPECT_TRUE(navigator->pageAt(c.panel.size())->isVisible()) << "seen through the picture";
        }

        resize(1280);
        ASSERT_TRUE(home->isWide()) << "the window stayed in one column";
        EXPECT_EQ(names(home->rightPanel(), 1), c.panel);
        EXPECT_EQ(names(navigator, 1), c.over);

        while (navigator->canPop()) {
            navigator->pop();
        }
        home->_onTabSelected(0);
        drainEvents();
    }
}

// Shared content opens on top, also over a picture open full screen in three columns, as an invitation
// link does: in the right panel it would wait unseen beneath the picture.
TEST_F(HomePageTest, SharedContentOpensAboveAFullScreenPicture) {
    auto receiver = std::make_unique<FakeShareReceiver>();
    FakeShareReceiver* shares = receiver.get();
    ShareReceiver::setInstance(std::move(receiver));
    ShellServices::current().shareReceivePage = [](const QList<SharedItem>&) -> QWidget* {
        auto* page = new QWidget();
        page->setObjectName(QStringLiteral("shareReceivePage"));
        return page;
    };
    open(1280);
    auto* picture = new QWidget();
    navigator->push(picture, RouteOptions{RouteTransition::Fade, false});
    drainEvents();
    shares->deliver({SharedItem{QStringLiteral("look at this"), SharedItem::Kind::Text}});
    drainEvents();
    ASSERT_NE(navigator->top(), nullptr);
    EXPECT_EQ(navigator->top()->objectName(), QStringLiteral("shareReceivePage"));
    EXPECT_EQ(navigator->depth(), 3);
    EXPECT_EQ(home->rightPanel()->depth(), 1);
    ShareReceiver::setInstance(nullptr);
}

TEST_F(HomePageTest, RightPanelEventInTheNarrowLayoutDoesNothing) {
    int built = 0;
    open(600);
    emitGlobalEvent(GlobalEventType::pushRightPanel, QVariant::fromValue(PageBuilder([&](QWidget*) {
                        ++built;
                        return new QWidget();
                    })));
    drainEvents();
    EXPECT_EQ(built, 0);
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(HomePageTest, ReselectingMessagesScrollsToTopOnce) {
    open(600);
    int scrolls = 0;
    Subscription spy = listenGlobalEvents(
        [&](const GlobalEvent& e) { scrolls += e.type == GlobalEventType::scrollToTopChat ? 1 : 0; });
    home->_onTabSelected(2);
    home->_onTabSelected(0);
    drainEvents();
    EXPECT_EQ(scrolls, 0);
    home->_onTabSelected(0);
    drainEvents();
    EXPECT_EQ(scrolls, 1);
}

TEST_F(HomePageTest, UnreadDotsFollowTheCore) {
    core->hasUnreadMessages = true;
    open(600);
    EXPECT_TRUE(home->destinations()->hasBadge(0));
    EXPECT_FALSE(home->destinations()->hasBadge(1));
    core->hasUnreadMessages = false;
    core->hasUnreadFriendRequests = true;
    emitGlobalEvent(GlobalEventType::conversationUpdate);
    emitGlobalEvent(GlobalEventType::friendRequest);
    ASSERT_TRUE(spinUntil([&] { return home->destinations()->hasBadge(1); }));
    EXPECT_FALSE(home->destinations()->hasBadge(0));
}

TEST_F(HomePageTest, GroupEventsShowTheirCapsules) {
    open(600);
    emitGlobalEvent(GlobalEventType::groupInviteReceived, QJsonObject{{"group_name", "Hikers"}});
    emitGlobalEvent(GlobalEventType::groupInviteReceived, QJsonObject{{"inviter_nickname", "Ann"}});
    emitGlobalEvent(GlobalEventType::groupInviteReceived, QJsonObject{{"group_name", QJsonValue::Null}});
    emitGlobalEvent(GlobalEventType::groupInviteReceived, QJsonObject{{"group_name", ""}});
    emitGlobalEvent(GlobalEventType::groupJoinRejected, QJsonObject{});
    emitGlobalEvent(GlobalEventType::toastWsFailed, QStringLiteral("offline"));
    drainEvents();
    EXPECT_EQ(successes, (QStringList{"You joined \"Hikers\"", "You joined \"New Group\" (Invited by: Ann)",
                                      "You joined \"New Group\"", "You joined \"New Group\""}));
    EXPECT_EQ(errors, (QStringList{"Group join request rejected", "offline"}));
}

TEST_F(HomePageTest, ForcedUpgradeShowsOneDialogThatUpdateNowLeavesOpenAndExitEndsTheApplication) {
    open(600);
    emitGlobalEvent(GlobalEventType::forceUpgrade,
                    QJsonObject{{"latest_version", "9.0.0"}, {"download_url", "https://example.test/get"}});
    emitGlobalEvent(GlobalEventType::forceUpgrade, QJsonObject{{"latest_version", "9.0.1"}});
    drainEvents();
    EXPECT_EQ(modalCount(), 1);
    QAbstractButton* update = nullptr;
    QAbstractButton* exit = nullptr;
    for (QWidget* entry : Overlay::of(&window)->entries()) {
        update = update ? update : entry->findChild<QAbstractButton*>(QStringLiteral("upgradeUpdateNow"));
        exit = exit ? exit : entry->findChild<QAbstractButton*>(QStringLiteral("upgradeExit"));
    }
    ASSERT_NE(update, nullptr);
    ASSERT_NE(exit, nullptr);
    update->click();
    drainEvents();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.test/get"))});
    EXPECT_EQ(modalCount(), 1) << "Update Now leaves the dialog open";
    exit->click();
    drainEvents();
    EXPECT_EQ(exitCodes, (QList<int>{0}));
}

// The core demands the upgrade once per configuration change: a page over the home screen must not
// swallow it. The rail's header shows the profile as it is now.
TEST_F(HomePageTest, AnUpgradeDemandShowsAboveACoveringPageAndTheRailFollowsTheProfile) {
    open(600);
    navigator->push(new QWidget());
    ASSERT_TRUE(spinUntil([&] { return !home->isVisible(); }));
    emitGlobalEvent(GlobalEventType::forceUpgrade, QJsonObject{{"latest_version", "9.0.0"}});
    drainEvents();
    EXPECT_EQ(modalCount(), 1) << "the demand was dropped while a page covered the home screen";

    navigator->pop();
    resize(1200);
    ASSERT_TRUE(spinUntil([&] { return home->isWide(); }));
    // The new picture is already downloaded, so nothing goes to the network from this test.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("zed.png"));
    QImage green(16, 16, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(picture));
    GeneralAvatar::setSources(AvatarSources{
        [picture](const QString&) -> std::optional<QString> { return picture; }, [](const QString&) {}});
    User me = CurrentUser::get();
    me.nickname = QStringLiteral("Zed");
    me.avatarUrl = QStringLiteral("https://avatars.test/zed.png");
    CurrentUser::set(me);
    emitGlobalEvent(GlobalEventType::uiProfileUpdate);
    drainEvents();
    auto* avatar = home->findChild<GeneralAvatar*>(QStringLiteral("railAvatar"));
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->address(), me.avatarUrl);
    EXPECT_TRUE(spinUntil([&] { return avatar->shown() == GeneralAvatar::Shown::LocalFile; }));
    GeneralAvatar::setSources({});
}

// A layout switch shows at once: the screen open over the home screen moves between the window and
// the right panel, and the pages moved or built by the switch keep the theme of now, here dark after
// they were first shown light (the light title colour is the dark bar's colour).
TEST_F(HomePageTest, ALayoutSwitchInTheDarkThemeAppliesAtOnceWithReadableTitles) {
    Theme::setMode(Theme::Mode::Light);
    core->publicKv.insert(KvKey::desktopThreeColumnLayout, false);
    open(1200);
    home->_onTabSelected(2);
    Theme::setMode(Theme::Mode::Dark);
    drainEvents();
    auto* general = new QWidget();
    navigator->push(general);
    const auto titleOf = [&](const char* page) {
        QWidget* p = home->findChild<QWidget*>(QString::fromLatin1(page));
        return p != nullptr ? p->findChild<QLabel*>(QStringLiteral("appBarTitle")) : nullptr;
    };
    for (const bool wide : {true, false, true}) {
        SCOPED_TRACE(wide ? "to three columns" : "to narrow");
        core->publicKv.insert(KvKey::desktopThreeColumnLayout, wide);
        emitGlobalEvent(GlobalEventType::uiThemeUpdate);
        drainEvents();
        EXPECT_EQ(home->isWide(), wide);
        EXPECT_EQ(wide ? home->rightPanel()->top() : navigator->top(), general);
        EXPECT_EQ(navigator->top() == home, wide);
        for (const char* page : {"messageListPage", "profilePlaceholder"}) {
            QLabel* title = titleOf(page);
            ASSERT_NE(title, nullptr) << page;
            const QColor shown = title->palette().color(title->foregroundRole());
            EXPECT_EQ(shown, Theme::of(title).appBar.title.color) << page;
            EXPECT_NE(shown, Theme::of(title).appBar.background) << page;
        }
    }
    Theme::setMode(Theme::Mode::Light);
}

// A tab's title has no back button before it and keeps the page margin, in both layouts.
TEST_F(HomePageTest, TabTitlesKeepAMarginFromTheEdge) {
    for (const int width : {600, 1200}) {
        open(width);
        home->_onTabSelected(2);
        drainEvents();
        for (const char* page : {"messageListPage", "profilePlaceholder"}) {
            auto* title = home->findChild<QWidget*>(QString::fromLatin1(page))
                              ->findChild<QLabel*>(QStringLiteral("appBarTitle"));
            ASSERT_NE(title, nullptr) << page;
            EXPECT_GE(title->mapTo(title->parentWidget()->parentWidget(), QPoint(0, 0)).x(), 16)
                << page << " at " << width;
        }
        navigator->popUntilFirst();
        delete home;
    }
}

TEST_F(HomePageTest, SwitchingTheLanguageRetranslatesTheOpenHomeScreen) {
    open(600);
    ASSERT_TRUE(home->messageList()->isShowingEmptyState());
    const auto switchTo = [](const char* language) {
        setCurrentLocalizations(localizationsForLocale(AppLocale(QString::fromLatin1(language))));
        // As the root does after a language change.
        QEvent change(QEvent::LanguageChange);
        for (QWidget* w : QApplication::allWidgets()) {
            QCoreApplication::sendEvent(w, &change);
        }
        drainEvents();
    };
    const auto texts = [&] {
        MessageListPage* list = home->messageList();
        QStringList out;
        for (int i = 0; i < 3; ++i) {
            out << home->destinations()->label(i);
        }
        out << list->findChild<AppBar*>()->title()
            << list->findChild<QWidget*>(QStringLiteral("searchMessages"))->toolTip()
            << list->findChild<QAbstractButton*>(QStringLiteral("newChat"))->text();
        for (QLabel* label :
             list->findChild<QWidget*>(QStringLiteral("conversationsEmpty"))->findChildren<QLabel*>()) {
            out << label->text();
        }
        return out;
    };
    switchTo("es");
    EXPECT_EQ(texts(),
              (QStringList{"Mensajes", "Contactos", "Yo", "Mensajes", "Buscar mensajes", "Nuevo chat",
                           "No hay mensajes", "Cifrado de extremo a extremo. Envía tu primer mensaje."}));
    switchTo("en");
    EXPECT_EQ(texts(), (QStringList{"Messages", "Contacts", "Me", "Messages", "Search messages", "New Chat",
                                    "No Messages", "End-to-end encrypted. Send your first message."}));
}

TEST_F(HomePageTest, TwoResumesWhileLockedPushOneLockScreen) {
    int lockScreens = 0;
    bool due = true;
    ShellServices::current().shouldLock = [&]() -> QCoro::Task<bool> { co_return due; };
    ShellServices::current().lockScreen = [&]() -> QWidget* {
        ++lockScreens;
        return new QWidget();
    };
    open(600);
    ASSERT_TRUE(spinUntil([&] { return lockScreens == 1; }));
    emitGlobalEvent(GlobalEventType::appResumed);
    emitGlobalEvent(GlobalEventType::appResumed);
    drainEvents();
    EXPECT_EQ(lockScreens, 1);
    EXPECT_TRUE(Global::lockScreenShowing());
    due = false;  // unlocked
    navigator->pop();
    drainEvents();
    EXPECT_FALSE(Global::lockScreenShowing());
}

// A page covering the home screen (a link's page, a chat) must not keep the lock away on return.
TEST_F(HomePageTest, AResumeLocksAlsoWhenAPageCoversTheHomeScreen) {
    bool due = false;
    int lockScreens = 0;
    QPointer<QWidget> lock;
    ShellServices::current().shouldLock = [&]() -> QCoro::Task<bool> { co_return due; };
    ShellServices::current().lockScreen = [&]() -> QWidget* {
        ++lockScreens;
        lock = new QWidget();
        return lock;
    };
    open(600);
    drainEvents();
    ASSERT_EQ(lockScreens, 0);
    navigator->push(new QWidget(), RouteOptions{RouteTransition::None, true});
    drainEvents();
    ASSERT_FALSE(home->isVisible());
    due = true;
    emitGlobalEvent(GlobalEventType::appResumed);
    ASSERT_TRUE(spinUntil([&] { return lockScreens == 1; }));
    EXPECT_EQ(navigator->top(), lock.data());
    EXPECT_TRUE(LockGate::isUp());
    navigator->pop();
    drainEvents();
    EXPECT_FALSE(LockGate::isUp());
    EXPECT_FALSE(Global::lockScreenShowing());
}

TEST_F(HomePageTest, EveryShowChecksTheLockNotOnlyTheFirst) {
    bool due = false;
    int lockScreens = 0;
    ShellServices::current().shouldLock = [&]() -> QCoro::Task<bool> { co_return due; };
    ShellServices::current().lockScreen = [&]() -> QWidget* {
        ++lockScreens;
        return new QWidget();
    };
    open(600);
    drainEvents();
    navigator->push(new QWidget(), RouteOptions{RouteTransition::None, true});
    drainEvents();
    due = true;
    navigator->pop();  // back to the home screen
    ASSERT_TRUE(spinUntil([&] { return lockScreens == 1; }));
    due = false;  // unlocked
    navigator->pop();
    drainEvents();
    EXPECT_EQ(lockScreens, 1);
    EXPECT_FALSE(Global::lockScreenShowing());
}

}  // namespace

namespace {

// A real X server may ask for the first frame as soon as the window maps, before the lock check has
// had its turn: the home screen is drawn then, and must show nothing of the account (no list, no name).
TEST_F(HomePageTest, TheFirstFramePaintedBeforeTheLockCheckShowsNothingOfTheAccount) {
    User me = CurrentUser::get();
    me.nickname = QStringLiteral("Robin Secret");
    CurrentUser::set(me);
    int lockScreens = 0;
    ShellServices::current().shouldLock = []() -> QCoro::Task<bool> { co_return true; };
    ShellServices::current().lockScreen = [&]() -> QWidget* {
        ++lockScreens;
        return new QWidget();
    };
    home = new HomePage();
    navigator->push(home);
    window.resize(1280, 800);
    navigator->setGeometry(window.rect());
    window.show();  // the show alone: the lock check waits for the event loop's next turn
    ASSERT_EQ(lockScreens, 0);
    ASSERT_TRUE(home->isWide());
    const QImage frame = home->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < frame.height(); y += 2) {
        for (int x = 0; x < frame.width(); x += 2) {
            colours.insert(frame.pixel(x, y));
        }
    }
    EXPECT_EQ(colours.size(), 1) << "the first frame drew the home screen's content";
    ASSERT_TRUE(spinUntil([&] { return lockScreens == 1; }));
}

}  // namespace

// Tab walks every visible control of the home screen in the order the screen reads, each showing the
// keyboard's mark, and comes round; Backtab walks back the same way. Each destination of the rail or
// the bottom bar is a stop of its own, and Return on one opens it.
TEST_F(HomePageTest, TabWalksEveryVisibleControlInReadingOrderWithTheMark) {
    struct Layout {
        const char* name;
        int width;
        QStringList stops;
    };
    const QStringList destinations{"destination 0", "destination 1", "destination 2"};
    const std::vector<Layout> layouts = {
        {"wide", 1200,
         QStringList{"railHeader"} + destinations + QStringList{"searchMessages", "conversationList"}},
        {"narrow", 600, QStringList{"searchMessages", "conversationList"} + destinations},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        core->conversations = {makeConversation("a", "Ann", 200), makeConversation("b", "Bob", 100)};
        open(layout.width);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(spinUntil([&] {
            auto* list = home->findChild<QWidget*>(QStringLiteral("conversationList"));
            return list != nullptr && list->isVisible();
        }));
        const auto stopName = [](QWidget* w) -> QString {
            if (w == nullptr) {
                return QStringLiteral("nothing");
            }
            if (auto* d = qobject_cast<HomeDestinations*>(w)) {
                return QStringLiteral("destination %1").arg(d->focusedIndex());
            }
            return w->objectName();
        };
        const auto walk = [&](Qt::Key key) {
            QStringList seen;
            for (int i = 0; i < layout.stops.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, key);
                QWidget* at = QApplication::focusWidget();
                seen.append(stopName(at));
                EXPECT_TRUE(at != nullptr && at->isVisible() && FocusRing::shown(at))
                    << "no mark at " << stopName(at).toStdString();
            }
            return seen;
        };
        home->setFocus(Qt::OtherFocusReason);
        // From the screen itself, Tab reaches its first control; a turn more comes round to it.
        const QStringList forward = walk(Qt::Key_Tab);
        EXPECT_EQ(forward.join(", ").toStdString(), layout.stops.join(", ").toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(stopName(QApplication::focusWidget()), layout.stops.first()) << "Tab did not come round";
        const QStringList back = walk(Qt::Key_Backtab);
        QStringList expectedBack;
        for (qsizetype i = layout.stops.size() - 1; i >= 0; --i) {
            expectedBack.append(layout.stops[i]);
        }
        EXPECT_EQ(back.join(", ").toStdString(), expectedBack.join(", ").toStdString());

        // Return on the contacts destination opens the contacts tab, as a click does.
        while (stopName(QApplication::focusWidget()) != QStringLiteral("destination 1")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(home->destinations()->selected(), 1);
        navigator->pop();
        drainEvents();
        delete home;
        home = nullptr;
    }
}
