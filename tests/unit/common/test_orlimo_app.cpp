/*
 * Drives OrlimoApp, the root window, over BridgeFixture's fake library and its fake clock. The
 * root must pass apiResponse events to pending asynchronous calls, pick and live-switch its locale
 * from the stored language or the platform, and open join deep links on its root navigator. It
 * must also hold links back while a lock is due or showing, and track pause and resume. FixedLinks
 * stands in for the deep link source. LockGateTest adds a first route with a known home page so
 * the lock, overlay dialogs and link pages can be observed together.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QStackedWidget>

#include "await_task.h"
#include "bridge_fixture.h"
#include "common/event_bus.h"
#include "common/global.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "l10n/locale_resolution.h"
#include "orlimo_app.h"
#include "platform/deep_link_source.h"
#include "ui/lock_gate.h"
#include "ui/navigator.h"
#include "ui/overlay.h"

using testing_support::drainEvents;

namespace {

// A deep link source with a fixed launch link; arrive emits linkReceived, as a link delivered
// while running would.
class FixedLinks : public DeepLinkSource {
public:
    explicit FixedLinks(QString initial) : _initial(std::move(initial)) {}
    QString initialLink() const override { return _initial; }
    void arrive(const QString& link) { Q_EMIT linkReceived(link); }

private:
    QString _initial;
};

// A root over a fake library whose public store holds the language.
class OrlimoAppTest : public BridgeFixture {
protected:
    void SetUp() override {
        BridgeFixture::SetUp();
        // Only a public.kv.get whose arguments mention language gets the test's language value;
        // every other synchronous call succeeds with no data. language is read at call time, so a
        // test can change it between constructions or before an update event.
        fake->onSync = [this](const QString& method, const QString& args) -> QJsonObject {
            if (method == "public.kv.get" && args.contains("\"language\"")) {
                return {{"code", 0}, {"data", language}};
            }
            return {{"code", 0}};
        };
        // These globals outlive a test. Resetting them keeps a leftover lock flag from holding
        // links back and a leftover background flag from marking the app paused.
        Global::setLockScreenShowing(false);
        Global::isInBackground = false;
    }

    // Both helpers assume the root navigator has a top page. They read its objectName and the link
    // property a link page carries.
    QString topPageName(const OrlimoApp& root) const { return root.rootNavigator()->top()->objectName(); }
    QString topLink(const OrlimoApp& root) const {
        return root.rootNavigator()->top()->property("link").toString();
    }

    // Starts one asynchronous call and puts its reply on the bus, as the socket would.
    QCoro::Task<> callAndReply(std::optional<QJsonObject>& reply) {
        // reply is captured by reference and set only in the continuation, so it stays empty until
        // the call is matched or times out.
        auto task = HandlerAsync::call("kv.set", "{}").then([&reply](QJsonObject r) { reply = r; });
        emitGlobalEvent(
            GlobalEventType::apiResponse,
            QVariant::fromValue(QJsonObject{{"request_id", "req-1"}, {"result", QJsonObject{{"code", 0}}}}));
        // Draining hands the apiResponse to whatever listener a live root installed. The test
        // relies on this first call carrying request_id req-1.
        drainEvents();
        // The task goes back to the caller, which keeps it alive while the optional it writes to
        // is still in scope.
        return task;
    }

    QJsonValue language = QJsonValue::Null;
};

}  // namespace

TEST_F(OrlimoAppTest, HandsApiResponsesToThePendingTable) {
    OrlimoApp root;
    std::optional<QJsonObject> reply;
    auto task = callAndReply(reply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value("code").toInt(), 0);
}

TEST_F(OrlimoAppTest, WithoutARootRepliesAreNotMatched) {
    { OrlimoApp gone; }
    std::optional<QJsonObject> reply;
    auto task = callAndReply(reply);
    EXPECT_FALSE(reply);
    // Nothing matched, so 5 seconds on the fake clock let the call time out and resolve with a
    // Service timeout message.
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value("message").toString(), QStringLiteral("Service timeout"));
}

TEST_F(OrlimoAppTest, StoredLanguageSelectsTheLocaleAndChangesLive) {
    language = "es";
    OrlimoApp root;
    ASSERT_TRUE(root.selectedLocale());
    // A stored es gives a Spanish locale at construction.
    EXPECT_EQ(root.selectedLocale()->language(), QLocale::Spanish);
    int rebuilds = 0;
    language = "ja";
    OrlimoApp::Hooks hooks;
    hooks.rebuild = [&] { ++rebuilds; };
    // live is built while the store says ja. Each uiLanguageUpdate rereads the store, so zh_TW
    // gives the Taiwan territory. The rebuild hook runs exactly once, and not at construction.
    OrlimoApp live(hooks);
    language = "zh_TW";
    emitGlobalEvent(GlobalEventType::uiLanguageUpdate);
    drainEvents();
    EXPECT_EQ(live.selectedLocale()->territory(), QLocale::Taiwan);
    EXPECT_EQ(rebuilds, 1);
    // An empty stored language clears the selected locale instead of keeping the last one.
    language = "";
    emitGlobalEvent(GlobalEventType::uiLanguageUpdate);
    drainEvents();
    EXPECT_FALSE(live.selectedLocale());
}

// While no language is chosen the frame follows the platform's preferred locales, also when the
// platform announces that they changed; a chosen language stays whatever the platform says.
TEST_F(OrlimoAppTest, FollowsThePlatformsLocalesWhileNoLanguageIsChosen) {
    const AppLocalizations& ja = localizationsForLocale(AppLocale(QStringLiteral("ja")));
    const AppLocalizations& ko = localizationsForLocale(AppLocale(QStringLiteral("ko")));
    QStringList platform{QStringLiteral("en-US")};
    // A callable is registered, so reassigning platform later changes the next query without
    // registering again.
    setPlatformLocaleNames([&] { return platform; });
    language = "";
    OrlimoApp root;
    EXPECT_EQ(l10n().localeName(), QStringLiteral("en"));
    // A label made before any change; the test expects its text to be retranslated in place, not
    // only in new widgets.
    auto* title = new QLabel(l10n().contacts(), &root);
    const auto announce = [] {
        QEvent change(QEvent::LocaleChange);
        // Sends LocaleChange to the application object, as the platform does, then drains so
        // queued reactions run.
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
        drainEvents();
    };

    platform = {QStringLiteral("ja-JP"), QStringLiteral("en-US")};
    announce();
    // With ja-JP first, the current catalogue must be the very ja object, compared by address.
    EXPECT_EQ(&l10n(), &ja);
    EXPECT_EQ(title->text(), ja.contacts()) << "the screens follow at once";

    language = "ko";
    emitGlobalEvent(GlobalEventType::uiLanguageUpdate);
    drainEvents();
    EXPECT_EQ(&l10n(), &ko);
    platform = {QStringLiteral("es-ES")};
    announce();
    EXPECT_EQ(&l10n(), &ko) << "a chosen language does not follow the platform";
    EXPECT_EQ(title->text(), ko.contacts());

    // The platform source and the current catalogue are process-wide, so both are restored before
    // later tests.
    setPlatformLocaleNames({});
    setCurrentLocalizations(localizationsForLocale(AppLocale(QStringLiteral("en"))));
}

TEST_F(OrlimoAppTest, JoinLinkOpensThePreviewAboveTheCurrentScreen) {
    FixedLinks links({});
    OrlimoApp root({}, &links);
    root.show();
    drainEvents();
    // With no firstRoute hook the first screen is a page named firstRoutePlaceholder.
    EXPECT_EQ(topPageName(root), QStringLiteral("firstRoutePlaceholder"));
    // The scheme and the host count only as written, letter case included.
    for (const char* ignored : {"corvane://other?x=1", "https://join?x=1", "CORVANE://JOIN?link_id=1",
                                "Corvane://join?link_id=1", "corvane://Join?link_id=1"}) {
        SCOPED_TRACE(ignored);
        links.arrive(QString::fromLatin1(ignored));
        EXPECT_EQ(topPageName(root), QStringLiteral("firstRoutePlaceholder"));
    }
    // Only the exact lower-case scheme and join host open the preview. It is pushed above the
    // first screen and keeps the whole link in its link property.
    links.arrive("corvane://join?link_id=1&server_group_id=2");
    EXPECT_EQ(topPageName(root), QStringLiteral("joinGroupPreviewPlaceholder"));
    EXPECT_EQ(topLink(root), QStringLiteral("corvane://join?link_id=1&server_group_id=2"));
}

TEST_F(OrlimoAppTest, LaunchLinkIsKeptUntilTheFirstScreenShows) {
    FixedLinks links("corvane://join?link_id=9");
    OrlimoApp root({}, &links);
    // The launch link is held until the window shows and a drain runs, and is then consumed.
    EXPECT_TRUE(root.hasPendingDeepLink());
    root.show();
    drainEvents();
    EXPECT_FALSE(root.hasPendingDeepLink());
    EXPECT_EQ(topLink(root), QStringLiteral("corvane://join?link_id=9"));
}

TEST_F(OrlimoAppTest, LinkWaitsBehindTheLockScreen) {
    FixedLinks links({});
    OrlimoApp root({}, &links);
    root.show();
    drainEvents();
    Global::setLockScreenShowing(true);
    // A link arriving while the lock screen shows is kept, not opened. Clearing the flag opens it
    // at once, with no drain.
    links.arrive("corvane://join?link_id=3");
    EXPECT_EQ(topPageName(root), QStringLiteral("firstRoutePlaceholder"));
    EXPECT_TRUE(root.hasPendingDeepLink());
    Global::setLockScreenShowing(false);
    EXPECT_EQ(topLink(root), QStringLiteral("corvane://join?link_id=3"));
}

TEST_F(OrlimoAppTest, PauseAndResume) {
    int paused = 0;
    int resumedEvents = 0;
    Subscription s = listenGlobalEvents(
        [&](const GlobalEvent& e) { resumedEvents += e.type == GlobalEventType::appResumed ? 1 : 0; });
    OrlimoApp::Hooks hooks;
    hooks.onPaused = [&] { ++paused; };
    OrlimoApp root(hooks);
    root.onLifecycleChanged(OrlimoApp::Lifecycle::paused);
    EXPECT_TRUE(Global::isInBackground);
    EXPECT_EQ(paused, 1);
    root.onLifecycleChanged(OrlimoApp::Lifecycle::resumed);
    // A second resumed while already resumed must not emit another appResumed, so the count stays
    // 1.
    root.onLifecycleChanged(OrlimoApp::Lifecycle::resumed);
    drainEvents();
    EXPECT_FALSE(Global::isInBackground);
    EXPECT_EQ(resumedEvents, 1);
}

TEST_F(OrlimoAppTest, HidingTheWindowPausesTheApplication) {
    OrlimoApp root;
    root.show();
    drainEvents();
    // The test drains before checking, so hiding may reach the pause in a later turn.
    root.hide();
    drainEvents();
    EXPECT_TRUE(Global::isInBackground);
}

namespace {

// The gates of the application lock, against a stand-in lock page: the lock screen itself is drawn
// elsewhere, but what it must sit above is here.
class LockGateTest : public OrlimoAppTest {
protected:
    void TearDown() override {
        // The gate and the lock flag are process-wide; lowering both here keeps a failed test from
        // locking the next one.
        LockGate::lower();
        Global::setLockScreenShowing(false);
        OrlimoAppTest::TearDown();
    }
    // The lambda keeps references to the caller's pointers and fills them when the root builds its
    // first route: a Navigator holding one plain home page.
    static OrlimoApp::Hooks withHome(Navigator*& nav, QWidget*& home) {
        OrlimoApp::Hooks hooks;
        hooks.firstRoute = [&nav, &home](QWidget* parent) -> QWidget* {
            nav = new Navigator(parent);
            home = new QWidget();
            nav->push(home);
            return nav;
        };
        return hooks;
    }
};

TEST_F(LockGateTest, ALinkWaitsWhileTheLockIsDueEvenBeforeTheLockScreenShows) {
    bool due = true;
    FixedLinks links({});
    OrlimoApp::Hooks hooks;
    // shouldLock reports a lock as due, so the link is held even though no lock screen is showing
    // yet.
    hooks.shouldLock = [&] { return due; };
    OrlimoApp root(hooks, &links);
    root.show();
    drainEvents();
    links.arrive("corvane://join?link_id=5");
    EXPECT_EQ(topPageName(root), QStringLiteral("firstRoutePlaceholder"));
    EXPECT_TRUE(root.hasPendingDeepLink());
    due = false;  // unlocked: the lock screen closes and says so
    // Showing and then closing the lock screen releases the held link; due is already false, so it
    // opens.
    Global::setLockScreenShowing(true);
    Global::setLockScreenShowing(false);
    EXPECT_EQ(topLink(root), QStringLiteral("corvane://join?link_id=5"));
}

TEST_F(LockGateTest, ALinksPageIsRemovedWhenItCloses) {
    FixedLinks links({});
    OrlimoApp root({}, &links);
    root.show();
    drainEvents();
    links.arrive("corvane://join?link_id=6");
    ASSERT_EQ(root.rootNavigator()->depth(), 2);
    // Closing the link page and running deferred deletes must take it off the navigator, leaving
    // the first screen alone.
    root.rootNavigator()->top()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents();
    EXPECT_EQ(root.rootNavigator()->depth(), 1);
    EXPECT_EQ(topPageName(root), QStringLiteral("firstRoutePlaceholder"));
}

TEST_F(LockGateTest, TheLockIsAboveLinkPagesAndDialogsAndNothingFromBelowPassesIt) {
    Navigator* nav = nullptr;
    QWidget* home = nullptr;
    FixedLinks links({});
    OrlimoApp root(withHome(nav, home), &links);
    root.show();
    drainEvents();
    links.arrive("corvane://join?link_id=7");
    QWidget* linkPage = nav->top();
    ASSERT_NE(linkPage, home) << "the link's page is on the root navigator";
    auto* dialog = new QWidget();
    // A dialog opened over home through its overlay, visible before the lock goes up.
    Overlay::of(home)->insert(dialog, true, home);
    ASSERT_TRUE(dialog->isVisible());

    auto* lock = new QWidget();
    // The lock is pushed as an ordinary page, then raised through LockGate, which keeps it in
    // front of pages, overlay dialogs and links from below.
    auto locked = nav->push(lock, RouteOptions{RouteTransition::None, true});
    LockGate::raise(lock);
    drainEvents();
    EXPECT_EQ(nav->top(), lock) << "the lock comes in front of the link's page";
    EXPECT_FALSE(linkPage->isVisible());
    EXPECT_TRUE(lock->isVisible());
    EXPECT_FALSE(dialog->isVisible()) << "an open dialog hides under the lock";

    auto* later = new QWidget();
    Overlay::of(home)->insert(later, true, home);
    EXPECT_FALSE(later->isVisible()) << "a dialog opened from below waits";
    auto* fromLock = new QWidget();
    Overlay::of(lock)->insert(fromLock, false, lock);
    EXPECT_TRUE(fromLock->isVisible()) << "the lock's own dialogs show";
    // A page pushed after the lock lands beneath it, and a new link is held as pending instead of
    // pushed.
    auto pushed = nav->push(new QWidget(), RouteOptions{RouteTransition::None, true});
    EXPECT_EQ(nav->top(), lock) << "a page pushed from below goes under the lock";
    links.arrive("corvane://join?link_id=8");
    EXPECT_EQ(nav->top(), lock);
    EXPECT_TRUE(root.hasPendingDeepLink());

    // Popping the lock and lowering the gate must show both dialogs again, with the link page back
    // at index 1 above home.
    ASSERT_TRUE(nav->pop());  // unlocked
    LockGate::lower();
    drainEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(later->isVisible());
    EXPECT_EQ(nav->pageAt(1), linkPage) << "what was in front before comes back";
    EXPECT_TRUE(nav->top()->isVisible());
    auto* afterwards = new QWidget();
    Overlay::of(home)->insert(afterwards, true, home);
    EXPECT_TRUE(afterwards->isVisible()) << "with the lock down, a dialog from below shows at once";
}

}  // namespace
