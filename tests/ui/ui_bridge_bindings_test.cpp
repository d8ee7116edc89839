/*
 * Tests installUiBridgeBindings, which wires toolkit pieces (theme, page layout and navigation,
 * avatars, local file paths) to the core bridge, with the core replaced by the fixture's fake
 * handler. The fixture answers each synchronous "public.kv.get" from publicStore, so a test steers
 * what the bindings read by inserting or removing keys there. Avatar downloads show up as recorded
 * async calls, and their replies are fed back through HandlerAsync::handleResponse. Bindings are
 * installed on owner, and TearDown removes owner and every global hook before the bridge fixture
 * shuts down.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVariantAnimation>

#include "await_task.h"
#include "bridge_fixture.h"
#include "common/event_bus.h"
#include "common/global.h"
#include "libso/handler_async.h"
#include "pages/shell/ui_bridge_bindings.h"
#include "theme/theme.h"
#include "ui/motion.h"
#include "ui/navigator.h"
#include "ui/network_image_cache.h"
#include "util/local_paths.h"
#include "util/navigation.h"
#include "widgets/general_avatar.h"

namespace {

// The toolkit wired to the bridge, with the core library replaced by the bridge's fake handler.
class UiBridgeBindingsTest : public BridgeFixture {
protected:
    // BridgeFixture::SetUp runs first, because fake only exists after it.
    void SetUp() override {
        BridgeFixture::SetUp();
        Motion::setInstant(true);
        // A key absent from publicStore gives a null data value with code 0. Every other
        // synchronous call succeeds with no data.
        fake->onSync = [this](const QString& method, const QString& arguments) -> QJsonObject {
            if (method == QLatin1String("public.kv.get")) {
                const QString key =
                    QJsonDocument::fromJson(arguments.toUtf8()).object().value("key").toString();
                return {{"code", 0}, {"data", publicStore.value(key)}};
            }
            return {{"code", 0}};
        };
        // The image cache lives in the temporary directory and is shared for the length of the
        // test only.
        cache = new NetworkImageCache(dir.path() + QStringLiteral("/images"), NetworkImageCache::Limits{});
        NetworkImageCache::setShared(cache);
        owner = new QObject();
    }
    // Deletes owner first, then clears the navigation and avatar sources, the account directory
    // source and the shared cache, and restores light theme and animations, so no global state
    // carries into the next test.
    void TearDown() override {
        delete owner;
        setNavigationSources({});
        GeneralAvatar::setSources({});
        setAccountDirsSource(nullptr, nullptr);
        NetworkImageCache::setShared(nullptr);
        delete cache;
        Theme::setMode(Theme::Mode::Light);
        Motion::setInstant(false);
        BridgeFixture::TearDown();
    }

    // Processes queued events; the bindings deliver theme updates and panel pushes in a later turn
    // of the event loop.
    static void deliverEvents() { QCoreApplication::processEvents(); }

    QTemporaryDir dir;
    QJsonObject publicStore;
    NetworkImageCache* cache = nullptr;
    QObject* owner = nullptr;
};

// With the system not preferring dark, themeMode 1 gives dark and 2 gives light. The stored value
// applies at install. A later change in the store takes effect only when uiThemeUpdate is emitted.
TEST_F(UiBridgeBindingsTest, TheStoredThemeModeAppliesAtOnceAndAgainOnUiThemeUpdate) {
    Theme::setSystemPrefersDark(false);
    publicStore.insert(QStringLiteral("themeMode"), 1);
    installUiBridgeBindings(owner);
    EXPECT_TRUE(Theme::isDark());

    publicStore.insert(QStringLiteral("themeMode"), 2);
    EXPECT_TRUE(Theme::isDark());
    emitGlobalEvent(GlobalEventType::uiThemeUpdate);
    deliverEvents();
    EXPECT_FALSE(Theme::isDark());
}

// Animations are switched back on after install, so the fade under test is real.
TEST_F(UiBridgeBindingsTest, AThemeChangeFadesTheOldLookOutOver200Milliseconds) {
    Theme::setSystemPrefersDark(false);
    publicStore.insert(QStringLiteral("themeMode"), 2);
    installUiBridgeBindings(owner);
    QWidget window;
    window.resize(320, 240);
    window.show();
    Motion::setInstant(false);

    publicStore.insert(QStringLiteral("themeMode"), 1);
    emitGlobalEvent(GlobalEventType::uiThemeUpdate);
    deliverEvents();
    ASSERT_TRUE(Theme::isDark());
    // The old look is a widget over the whole window that lets mouse events through.
    auto* cover = window.findChild<QWidget*>(QStringLiteral("themeCrossFade"));
    ASSERT_NE(cover, nullptr) << "the old look is laid over the window";
    EXPECT_EQ(cover->geometry(), window.rect());
    EXPECT_TRUE(cover->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto* fade = cover->findChild<QVariantAnimation*>(QStringLiteral("themeCrossFadeAnimation"));
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 200);
    // Halfway through the 200 ms the value is 0.5, so the fade is linear in time.
    fade->setCurrentTime(100);
    EXPECT_DOUBLE_EQ(fade->currentValue().toDouble(), 0.5);
    fade->setCurrentTime(200);
    // After the last frame the cover is deleted later, so deferred deletions are flushed before
    // checking it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("themeCrossFade")), nullptr);

    // The same theme again: nothing to fade.
    emitGlobalEvent(GlobalEventType::uiThemeUpdate);
    deliverEvents();
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("themeCrossFade")), nullptr);
}

// The window is 1400 wide. An explicit false for desktopThreeColumnLayout gives the narrow layout,
// and a missing key gives the wide one.
TEST_F(UiBridgeBindingsTest, NavigationReadsTheLayoutSwitchAndReachesTheRightPanelThroughTheBus) {
    installUiBridgeBindings(owner);
    QWidget window;
    window.resize(1400, 800);
    auto* root = new Navigator(&window);
    auto* list = new QWidget();
    root->push(list);

    publicStore.insert(QStringLiteral("desktopThreeColumnLayout"), false);
    EXPECT_FALSE(isWideLayout(list));
    publicStore.remove(QStringLiteral("desktopThreeColumnLayout"));
    EXPECT_TRUE(isWideLayout(list));

    QWidget* built = nullptr;
    // On a wide layout pushPage does not push onto the navigator. It posts a pushRightPanel event
    // whose builder returns the page, and the listener only sees it after events are processed.
    Subscription panel = listenGlobalEvents([&](const GlobalEvent& e) {
        if (e.type == GlobalEventType::pushRightPanel) {
            built = e.builder()(list);
        }
    });
    auto* chat = new QWidget();
    pushPage(list, chat);
    EXPECT_EQ(built, nullptr);  // delivered in a later turn
    deliverEvents();
    EXPECT_EQ(built, chat);
    delete chat;
}

// With no stored path, the first avatar asks the core to download, passing the address as the
// argument. Once a file path is stored under userAvatarPathKey(address), a second avatar shows the
// local file and no new call is made (the count stays 1).
TEST_F(UiBridgeBindingsTest, AvatarsReadThePublicStoreAndAskTheCoreToDownload) {
    installUiBridgeBindings(owner);
    const QString address = QStringLiteral("http://127.0.0.1:1/a.png");
    GeneralAvatar first(address, QStringLiteral("u"), QStringLiteral("Ann"));
    ASSERT_EQ(fake->asyncCalls.size(), 1);
    EXPECT_EQ(fake->asyncCalls[0].method, QStringLiteral("public.downloadAndKVStoreAvatars"));
    EXPECT_EQ(fake->asyncCalls[0].arguments, address);

    const QString file = dir.path() + QStringLiteral("/avatar.png");
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(file));
    publicStore.insert(userAvatarPathKey(address), file);
    GeneralAvatar second(address, QStringLiteral("u"), QStringLiteral("Ann"));
    ASSERT_TRUE(
        testing_support::spinUntil([&] { return second.shown() == GeneralAvatar::Shown::LocalFile; }));
    EXPECT_EQ(fake->asyncCalls.size(), 1);
}

// A picture just uploaded to the relay has a file address that only the core library can fetch: the
// avatar waits on its spinner, at its own size, until the core recorded the file, then shows it (an
// editor's preview shows the chosen picture at once, not a small letter disc until reopened). When the
// core refuses the address, the initial shows.
TEST_F(UiBridgeBindingsTest, ARelaysFileAddressShowsTheFileTheCoreRecordsWithoutReopening) {
    installUiBridgeBindings(owner);
    struct Case {
        const char* name;
        bool recorded;
        GeneralAvatar::Shown after;
    };
    const Case cases[] = {
        {"recorded", true, GeneralAvatar::Shown::LocalFile},
        {"refused", false, GeneralAvatar::Shown::Initial},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ++n gives each case its own address and file, so the second case cannot find the path
        // the first one stored.
        const QString address = QStringLiteral("file:///relay/avatars/new%1.png").arg(++n);
        AvatarOptions options;
        options.radius = 48;
        options.isGroup = true;
        GeneralAvatar avatar(address, QStringLiteral("g"), QStringLiteral("Hikers"), options);
        ASSERT_FALSE(fake->asyncCalls.isEmpty());
        EXPECT_EQ(fake->asyncCalls.last().method, QStringLiteral("public.downloadAndKVStoreAvatars"));
        EXPECT_EQ(fake->asyncCalls.last().arguments, address);
        EXPECT_FALSE(cache->isDownloading(address)) << "not a network address";
        deliverEvents();
        EXPECT_EQ(avatar.shown(), GeneralAvatar::Shown::NetworkLoading);

        if (c.recorded) {
            const QString file = dir.path() + QStringLiteral("/recorded%1.png").arg(n);
            QImage image(64, 64, QImage::Format_ARGB32);
            image.fill(Qt::red);
            ASSERT_TRUE(image.save(file));
            publicStore.insert(userAvatarPathKey(address), file);
        }
        // Code 0 means the core recorded the file; code 1 with a message means it refused, and the
        // avatar falls back to the initial.
        const QJsonObject result{{"code", c.recorded ? 0 : 1}, {"msg", c.recorded ? "" : "not an avatar"}};
        // The request id is built from the fake's counter, the way this test expects the pending
        // download request to be named.
        HandlerAsync::handleResponse({{"request_id", QStringLiteral("req-%1").arg(fake->counter)},
                                      {"service_name", "public.downloadAndKVStoreAvatars"},
                                      {"result", result}});
        ASSERT_TRUE(testing_support::spinUntil([&] { return avatar.shown() == c.after; }));
        if (c.recorded) {
            EXPECT_EQ(avatar.discRadius(), 48);
            const QImage drawn = avatar.grab().toImage();
            // A point on the centre column near the top lies inside the 48-radius disc, so red
            // there means the file is drawn, not an initial.
            EXPECT_EQ(drawn.pixelColor(48, 20).rgb(), QColor(Qt::red).rgb());
        }
    }
}

// With no current user the path is empty. Otherwise a name such as "abcd" maps to
// <supportDir>/prod/users/<user>/files/ab/cd/abcd, using its first two characters, then the next
// two, then the full name. The globals are cleared at the end.
TEST_F(UiBridgeBindingsTest, LocalPathsFollowTheSignedInAccount) {
    installUiBridgeBindings(owner);
    Global::supportDir = QStringLiteral("/S");
    Global::currentUserId.clear();
    EXPECT_EQ(localFilePath(QStringLiteral("abcd")), QString());
    Global::currentUserId = QStringLiteral("me");
    EXPECT_EQ(localFilePath(QStringLiteral("abcd")), QStringLiteral("/S/prod/users/me/files/ab/cd/abcd"));
    Global::supportDir.clear();
    Global::currentUserId.clear();
}

}  // namespace
