/*
 * Exercises the video bubble (AssetVideoWidget) and its fullscreen player (FullscreenVideoPage)
 * through real widgets in a shown window. The VideoViews fixture points the account directories at
 * a temporary folder. It installs an AnsweringFakeHandler, FakeServiceHost, FakeVideoTool and
 * VoicePlayerService as process-wide instances and mounts a Navigator over a home page. Tests then
 * tap a bubble or push a page and read the opened page as the navigator's top. Asset files are
 * written under localFilePath of a file id, and playback tests make real clips with ffmpeg, so
 * ffmpeg must be on the PATH. TearDown pops pages and waits for pending handler calls before
 * clearing the instances.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "answering_fake_handler.h"
#include "await_task.h"
#include "common/global.h"
#include "fake_platform.h"
#include "fake_service_host.h"
#include "l10n/current_localizations.h"
#include "pages/media/fullscreen_video_page.h"
#include "platform/av_module.h"
#include "platform/fake_audio_player.h"
#include "platform/screen_capture_protection.h"
#include "services/voice_player_service.h"
#include "ui/focus_ring.h"
#include "ui/navigator.h"
#include "util/local_paths.h"
#include "widgets/media/asset_video_widget.h"
#include "widgets/media/video_frame_view.h"

namespace {

// User id given both to the account dirs source and to Global::currentUserId, so a message built
// with own=true counts as sent by this user.
constexpr char kMe[] = "u-me";

// gtest builds a new fixture for each TEST_F, so dir is a fresh temporary directory each test and
// no asset files carry over between tests.
class VideoViews : public ::testing::Test {
public:
    void SetUp() override {
        // support is static because the lambda handed over below captures nothing; it is
        // reassigned here each test to the new temporary directory.
        support = dir.path() + "/support";
        // Must come before file() or video() is used, since localFilePath resolves through this
        // source.
        setAccountDirsSource([] { return support; }, [] { return QString(kMe); });
        Global::currentUserId = kMe;
        // Tests read this handler's asyncCount and asyncCalls to see what the views reported to
        // the core.
        core = std::make_shared<AnsweringFakeHandler>();
        installHandler(core);
        auto h = std::make_unique<FakeServiceHost>();
        h->cache = dir.path() + "/cache";
        // The raw pointer is kept before ownership moves into the instance slot; it stays valid
        // until TearDown sets that slot to nullptr.
        host = h.get();
        ServiceHost::setInstance(std::move(h));
        auto tool = std::make_unique<FakeVideoTool>();
        // Same pattern: tests set videoTool->jpeg and read videoTool->thumbnails through this
        // pointer.
        videoTool = tool.get();
        VideoTool::setInstance(std::move(tool));
        VoicePlayerService::setInstance(
            std::make_unique<VoicePlayerService>(std::make_unique<FakeAudioPlayer>()));
        // Static state is reset so counts such as ScreenCaptureProtection::activeCount start from
        // zero in every test.
        AssetVideoWidget::resetForTest();
        ScreenCaptureProtection::reset();
        window.resize(900, 700);
        // The Navigator fills the window; home is pushed first, so navigator->top() == home means
        // no player is open and popUntilFirst returns to it.
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        home = new QWidget();
        navigator->push(home);
        window.show();
        // Lets show and layout finish before tests measure geometry or tap widgets.
        testing_support::drainEvents();
    }
    void TearDown() override {
        // Pages are popped first so any work they start on closing is queued before the wait for
        // HandlerAsync::pendingCount to reach zero, within 2000 ms, and before the instances are
        // cleared below.
        navigator->popUntilFirst();
        testing_support::spinUntil([] { return HandlerAsync::pendingCount() == 0; }, 2000);
        testing_support::drainEvents();
        ServiceHost::setInstance(nullptr);
        VideoTool::setInstance(nullptr);
        VoicePlayerService::setInstance(nullptr);
        setAccountDirsSource(nullptr, nullptr);
    }

    // Writes bytes to localFilePath(fileId) + ext, creating the parent directory, and returns that
    // path. The default content is not a playable video; it only makes the file exist for tests
    // that check presence. Playback tests use makeClip instead.
    QString file(const QString& fileId, const QString& ext, const QByteArray& bytes = "video") {
        const QString path = localFilePath(fileId) + ext;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // Builds a video message from another user unless own. For example, video("a", "fv1", "done",
    // false, 10) gives content {"video":{"width":1920,"height":1080,...},"burn_ttl":10}. In these
    // tests a ttl of 0 is an ordinary video and a nonzero ttl a burn video.
    Message video(const QString& id, const QString& fileId, const QString& status, bool own = false,
                  int ttl = 0, int w = 1920, int h = 1080) {
        Message m;
        m.clientMessageId = id;
        m.senderId = own ? kMe : "u-ann";
        m.contentType = "video";
        m.assetFileId = fileId;
        m.assetStatus = status;
        // Every built message starts as "sent"; the burned case overrides this afterwards.
        m.status = "sent";
        m.content =
            QStringLiteral(
                R"({"video":{"width":%1,"height":%2,"file_ext":".mp4","file_url":"u"},"burn_ttl":%3})")
                .arg(w)
                .arg(h)
                .arg(ttl);
        return m;
    }
    // Null while the top page is not a fullscreen player (for example home), so tests poll it to
    // learn when a tap has opened one.
    FullscreenVideoPage* player() const { return qobject_cast<FullscreenVideoPage*>(navigator->top()); }

    static inline QString support;
    QTemporaryDir dir;
    std::shared_ptr<AnsweringFakeHandler> core;
    FakeServiceHost* host = nullptr;
    FakeVideoTool* videoTool = nullptr;
    QWidget window;
    // Owned by window as its Qt parent.
    Navigator* navigator = nullptr;
    QWidget* home = nullptr;
};

// Expected boxes: width at most 300 and at most maxWidth, height at most 480, and every non-square
// case ends in the portrait 9:16 box. For example, 1080x1920 at maxWidth 200 gives 200 wide and
// 200 * 16 / 9 = 355.6, rounded to 356; landscape 1920x1080 gets the same 270x480 as portrait.
TEST(VideoBox, NeverWiderThanTallAndAtMost300By480) {
    struct Case {
        int w, h, maxWidth;
        QSize box;
    };
    const Case cases[] = {
        {0, 0, 300, {270, 480}},        // the 160 x 90 defaults
        {1920, 1080, 300, {270, 480}},  // landscape
        {1080, 1920, 300, {270, 480}},  // portrait
        {500, 500, 300, {300, 300}},    // square
        {500, 500, 600, {300, 300}},    // never above 300 wide
        {1080, 1920, 200, {200, 356}},  // a narrow bubble
    };
    for (const Case& c : cases) {
        VideoContent v;
        v.width = c.w;
        v.height = c.h;
        // The failure message prints the case's size and bubble width so the failing row can be
        // identified.
        EXPECT_EQ(AssetVideoWidget::boxSize(v, c.maxWidth), c.box)
            << c.w << "x" << c.h << " in " << c.maxWidth;
    }
}

// The Look depends on the asset status, on whether the file is on the device and on whether the
// message is own. For example, "failed" is Playable when own and fv1 exists, Plain when own and
// the file is missing, and Failure when received.
TEST_F(VideoViews, LooksFollowTheTransferState) {
    // Only fv1 is written, so fv9 stands for a file that is not on the device.
    file("fv1", ".mp4");
    struct Case {
        const char* name;
        Message message;
        AssetVideoWidget::Look look;
    };
    const Case cases[] = {
        {"done", video("a", "fv1", "done"), AssetVideoWidget::Look::Playable},
        {"done without a file id", video("b", "", "done"), AssetVideoWidget::Look::TapToDownload},
        {"compressing", video("c", "fv1", "compressing", true), AssetVideoWidget::Look::Veil},
        {"uploading", video("d", "fv1", "uploading", true), AssetVideoWidget::Look::Veil},
        {"downloading", video("e", "fv9", "downloading"), AssetVideoWidget::Look::Veil},
        {"failed, own, file kept", video("f", "fv1", "failed", true), AssetVideoWidget::Look::Playable},
        {"failed, own, file gone", video("g", "fv9", "failed", true), AssetVideoWidget::Look::Plain},
        {"failed, received", video("h", "fv1", "failed"), AssetVideoWidget::Look::Failure},
        {"not downloaded", video("i", "fv9", "none"), AssetVideoWidget::Look::TapToDownload},
        {"anything else", video("j", "fv9", "sending"), AssetVideoWidget::Look::Plain},
    };
    for (const Case& c : cases) {
        AssetVideoWidget view(c.message, home);
        // Each case's widget is sized to the bubble box before its look is read.
        view.resize(270, 480);
        EXPECT_EQ(view.look(), c.look) << c.name;
    }
}

TEST_F(VideoViews, BurnVideoIsProtectedWhileOpenAndReportedReadOnceAfterTheFirstClose) {
    file("fv1", ".mp4");
    file("th1", ".jpg");
    // A burn_ttl of 10 makes this a burn video; th1.jpg exists, so no thumbnail has to be made.
    Message burn = video("a", "fv1", "done", false, 10);
    burn.thumbnailFileId = "th1";
    AssetVideoWidget view(burn, home);
    view.resize(270, 480);
    // Two openings: while open, the markRead count must equal round (0 then 1), and after each
    // close it must be 1, so only the first close reports.
    for (int round = 0; round < 2; ++round) {
        view.tap();
        ASSERT_TRUE(testing_support::spinUntil([&] { return player() != nullptr; }, 5000));
        // Screen capture protection is held once while the burn page is open and released by the
        // close.
        EXPECT_EQ(ScreenCaptureProtection::activeCount(), 1);
        EXPECT_FALSE(player()->offersSave());
        EXPECT_EQ(core->asyncCount("burn.markRead"), round) << "reported while open";
        QTest::keyClick(player(), Qt::Key_Escape);
        // In the second round this returns at once, because the count is already 1 from the first
        // close.
        testing_support::spinUntil([&] { return core->asyncCount("burn.markRead") > 0; }, 2000);
        EXPECT_EQ(ScreenCaptureProtection::activeCount(), 0);
        EXPECT_EQ(core->asyncCount("burn.markRead"), 1);
    }
    // The last recorded call's body carries ttl_seconds equal to the message's burn_ttl of 10.
    const QJsonObject body = core->asyncCalls.last().body();
    EXPECT_EQ(body.value("ttl_seconds").toInt(), 10);

    // A message whose status is already "burned" still opens, but closing it adds no markRead
    // report; the count stays at 1.
    Message burned = video("b", "fv1", "done", false, 10);
    burned.status = "burned";
    burned.thumbnailFileId = "th1";
    AssetVideoWidget gone(burned, home);
    gone.resize(270, 480);
    gone.tap();
    ASSERT_TRUE(testing_support::spinUntil([&] { return player() != nullptr; }, 5000));
    player()->close();
    testing_support::drainEvents();
    EXPECT_EQ(core->asyncCount("burn.markRead"), 1);

    // An ordinary video never touches the protection.
    AssetVideoWidget plain(video("c", "fv1", "done"), home);
    plain.resize(270, 480);
    plain.tap();
    ASSERT_TRUE(testing_support::spinUntil([&] { return player() != nullptr; }, 5000));
    EXPECT_EQ(ScreenCaptureProtection::activeCount(), 0);
    EXPECT_TRUE(player()->offersSave());
    player()->close();
}

// The player's menu at the bottom right opens above its button and inside the window, as every menu.
TEST_F(VideoViews, TheSaveMenuOpensInsideTheWindow) {
    // A window well inside the screen, so that only the placement keeps the menu in it.
    window.resize(600, 500);
    // The navigator is resized to the smaller window so the player page fills it.
    navigator->setGeometry(window.rect());
    file("fv1", ".mp4");
    AssetVideoWidget plain(video("c", "fv1", "done"), home);
    plain.resize(270, 480);
    plain.tap();
    ASSERT_TRUE(testing_support::spinUntil([&] { return player() != nullptr; }, 5000));
    QWidget* dots = nullptr;
    // The menu button is polled for because it may not be visible as soon as the page is top.
    ASSERT_TRUE(testing_support::spinUntil([&] {
        dots = player()->findChild<QWidget*>(QStringLiteral("videoMenu"));
        return dots != nullptr && dots->isVisible();
    }));
    QTest::mouseClick(dots, Qt::LeftButton, {}, dots->rect().center());
    QMenu* menu = nullptr;
    ASSERT_TRUE(testing_support::spinUntil([&] {
        menu = player()->findChild<QMenu*>();
        return menu != nullptr && menu->isVisible();
    }));
    // The window's rectangle in global coordinates, since a QMenu's geometry is global.
    const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
    EXPECT_LE(menu->geometry().right(), inside.right()) << "the menu reaches past the window";
    EXPECT_GE(menu->geometry().left(), inside.left());
    // The menu's bottom must be at or above the button's top edge, meaning it opened upwards.
    EXPECT_LE(menu->geometry().bottom(), dots->mapToGlobal(QPoint(0, 0)).y()) << "not above its button";
    menu->close();
    player()->close();
}

// Every opening of a video whose thumbnail file is missing makes and reports one; once the core's
// record of it is on the device, openings ask nothing. A burn video's copy goes once the core took it.
TEST_F(VideoViews, AMissingThumbnailIsMadeAtEveryOpeningUntilItIsThere) {
    // The same three openings run for an ordinary video (ttl 0, id fvp) and a burn video (ttl 10,
    // id fvb), with distinct ids so they share no files.
    for (const int ttl : {0, 10}) {
        const QString fileId = ttl ? "fvb" : "fvp";
        const QString path = file(fileId, ".mp4");
        Message m = video(fileId, fileId, "done", false, ttl);
        AssetVideoWidget view(m, home);
        view.resize(270, 480);
        // Counts are taken relative to this, because the ttl 0 pass leaves its reports in the
        // handler.
        const int before = core->asyncCount("net.updateReceivedVideoThumbnail");
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(testing::Message() << "ttl " << ttl << ", opening " << round);
            // On the third opening the message names a thumbnail whose file exists, and setMessage
            // hands it to the widget, so this opening should make nothing.
            if (round == 3) {
                // The core recorded the thumbnail: the message names it and its file is here.
                m.thumbnailFileId = fileId + "t";
                file(m.thumbnailFileId, ".jpg", QByteArrayLiteral("\xFF\xD8jpeg"));
                view.setMessage(m);
            }
            // The fake's coroutine hands its bytes over by moving them; give it fresh ones each time.
            videoTool->jpeg = QByteArrayLiteral("\xFF\xD8jpeg");
            view.tap();
            ASSERT_TRUE(testing_support::spinUntil([&] { return player() != nullptr; }, 5000));
            // Rounds 1 and 2 each add one report and round 3 none; starting from before = 0 this
            // expects 1, 2, 2.
            const int expected = before + std::min(round, 2);
            testing_support::spinUntil(
                [&] { return core->asyncCount("net.updateReceivedVideoThumbnail") >= expected; }, 3000);
            player()->close();
            // Waiting for pending calls and draining before the exact check lets a late extra
            // report show up as a failure.
            testing_support::spinUntil([] { return HandlerAsync::pendingCount() == 0; }, 2000);
            testing_support::drainEvents();
            EXPECT_EQ(core->asyncCount("net.updateReceivedVideoThumbnail"), expected);
            if (round == 3) {
                // Round 3 made no new call, so asyncCalls.last() would belong to an earlier round.
                break;
            }
            // file_path in the latest report is where the frame was written.
            const QString made = core->asyncCalls.last().body().value("file_path").toString();
            // The service host's account store holds a "thumbnailOfVideo:" entry keyed by the
            // video path when the thumbnail is kept.
            const bool kept = host->account.contains("thumbnailOfVideo:" + path);
            // An ordinary video keeps both the file and the entry; a burn video keeps neither once
            // the core has the frame.
            if (ttl == 0) {
                EXPECT_TRUE(QFileInfo(made).isFile());
                EXPECT_TRUE(kept);
            } else {
                EXPECT_FALSE(QFileInfo(made).exists()) << "the burn video's frame is left in the cache";
                EXPECT_FALSE(kept);
            }
        }
    }
}

// Where the audio and video module cannot be loaded (a program without the client code it needs), a
// tap on a playable video says so instead of doing nothing, and the missing thumbnail, which the
// video tool makes without the module, is still asked for.
TEST_F(VideoViews, WithoutTheModuleATapSaysSoAndStillAsksForTheMissingThumbnail) {
    AvModule::loadFromForTest(QStringLiteral(CORVANE_UNBINDABLE_AV_MODULE));
    // The library at that path loads but cannot bind, so api() stays null and loadError names an
    // undefined symbol.
    ASSERT_EQ(AvModule::api(), nullptr);
    EXPECT_THAT(AvModule::loadError().toStdString(), testing::HasSubstr("undefined symbol"));
    file("fvn", ".mp4");
    // The video tool makes thumbnails without the module, so it gets bytes to hand back.
    videoTool->jpeg = QByteArrayLiteral("\xFF\xD8jpeg");
    AssetVideoWidget view(video("n", "fvn", "done"), home);
    view.resize(270, 480);
    // The look stays Playable: status done and the file exists, whether or not the module loaded.
    ASSERT_EQ(view.look(), AssetVideoWidget::Look::Playable);
    view.tap();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !host->errors.isEmpty(); }, 5000));
    // Exactly one error, reported through the service host, rather than a silent tap.
    EXPECT_EQ(host->errors, QStringList{"Load failed: libcorvane_av.so"});
    EXPECT_EQ(navigator->top(), home) << "nothing was opened";
    EXPECT_TRUE(testing_support::spinUntil(
        [&] { return core->asyncCount("net.updateReceivedVideoThumbnail") == 1; }, 5000));
    // One thumbnail was made and one report sent, even though no player opened.
    EXPECT_EQ(videoTool->thumbnails, 1);
    AvModule::loadFromForTest(QString());
}

TEST_F(VideoViews, AMissingFileSaysSoInsteadOfSpinning) {
    // fv9 is never written, so the state is Missing straight from the constructor, with no events
    // processed.
    FullscreenVideoPage page(video("a", "fv9", "done"));
    EXPECT_EQ(page.state(), FullscreenVideoPage::State::Missing);
}

TEST_F(VideoViews, ARedClipShowsRedAtTheCentreOfTheFrameView) {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    // The test fails outright rather than skipping when ffmpeg is not installed.
    ASSERT_FALSE(ffmpeg.isEmpty());
    const QString clip = localFilePath("red") + ".mp4";
    QDir().mkpath(QFileInfo(clip).path());
    QProcess make;
    // Encodes a 2-second 160x120 plain red clip as H.264 in yuv420p; -y overwrites an existing
    // file.
    make.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                        "color=c=red:s=160x120:d=2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-y", clip});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0);
    navigator->push(new FullscreenVideoPage(video("r", "red", "done")));
    // Waits up to 20 s for the first decoded frame to reach the frame view.
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return player() && !player()->frameView()->frame().isNull(); }, 20000))
        << "no frame painted";
    // Grabs the rendered view and samples its centre; the thresholds leave room for the shift from
    // yuv420p conversion: red above 180, green and blue below 80.
    const QImage shot = player()->frameView()->grab().toImage();
    const QColor centre = shot.pixelColor(shot.rect().center());
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 80);
    EXPECT_LT(centre.blue(), 80);
    // And a file that is not a video shows the broken symbol.
    file("junk", ".mp4", QByteArray(4096, '\x42'));
    // The red page is closed first so the junk page becomes the top that player() returns.
    player()->close();
    navigator->push(new FullscreenVideoPage(video("j", "junk", "done")));
    EXPECT_TRUE(testing_support::spinUntil(
        [&] { return player() && player()->state() == FullscreenVideoPage::State::Broken; }, 20000));
}

// A clip of `seconds` made by ffmpeg under the file id, red, with a tone when `sound`.
QString makeClip(const QString& fileId, int seconds, bool sound) {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    // Callers assert the result is non-empty, since this helper reports failure only through an
    // empty return.
    const QString clip = localFilePath(fileId) + ".mp4";
    QDir().mkpath(QFileInfo(clip).path());
    QStringList args{"-hide_banner",
                     "-loglevel",
                     "error",
                     "-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("color=c=red:s=160x120:r=10:d=%1").arg(seconds)};
    if (sound) {
        // A second input, a 440 Hz sine tone of the same length, encoded as AAC.
        args << "-f"
             << "lavfi"
             << "-i" << QStringLiteral("sine=f=440:d=%1").arg(seconds) << "-c:a"
             << "aac";
    }
    args << "-pix_fmt"
         << "yuv420p"
         << "-c:v"
         << "libx264"
         << "-shortest"
         << "-y" << clip;
    QProcess make;
    make.start(ffmpeg, args);
    make.waitForFinished(60000);
    // The clip path is returned only when ffmpeg exited normally with code 0.
    return make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0 ? clip : QString();
}

// A press on the track moves the position there, a drag goes on from it, and the arrow keys step five
// seconds either way.
TEST_F(VideoViews, ThePositionFollowsAPressOnTheTrackADragAndTheArrowKeys) {
    // 12 seconds, so a 5-second step either way from the middle stays inside the clip.
    ASSERT_FALSE(makeClip("long", 12, false).isEmpty());
    navigator->push(new FullscreenVideoPage(video("l", "long", "done")));
    // A duration over 10000 ms shows the metadata is loaded, and waiting for the animation to end
    // lets the slider have its final width before clicks are placed.
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return player() && player()->player()->duration() > 10000 && !navigator->isAnimating(); },
        20000));
    FullscreenVideoPage* page = player();
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return page->state() == FullscreenVideoPage::State::Playing; }, 20000));
    // Pausing keeps the position from drifting, so only seeks move it.
    page->togglePlay();
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return page->state() == FullscreenVideoPage::State::Paused; }, 20000));
    auto* seek = page->findChild<QSlider*>("videoSeek");
    ASSERT_NE(seek, nullptr);
    const qint64 duration = page->player()->duration();
    // near polls up to 20 s for the player's position to come within duration / 20 of the target,
    // about 600 ms for a 12000 ms clip.
    const auto near = [&](qint64 target) {
        return testing_support::spinUntil(
            [&] { return std::abs(page->player()->position() - target) < duration / 20; }, 20000);
    };
    const QPoint half(seek->width() / 2, seek->height() / 2);
    QTest::mouseClick(seek, Qt::LeftButton, {}, half);
    // A click at the track's middle should put the value near 6000 ms, within duration / 10 (about
    // 1200 ms), rather than stepping by a page.
    EXPECT_NEAR(seek->value(), duration / 2, duration / 10);
    EXPECT_TRUE(near(seek->value())) << page->player()->position();

    const qint64 before = page->player()->position();
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Left);
    // Left steps back 5000 ms; the two Rights below end 5000 ms past before.
    EXPECT_TRUE(near(before - 5000)) << page->player()->position();
    QTest::keyClick(page, Qt::Key_Right);
    QTest::keyClick(page, Qt::Key_Right);
    EXPECT_TRUE(near(before + 5000)) << page->player()->position();

    // From a press on the track the pointer drags the handle on.
    QTest::mousePress(seek, Qt::LeftButton, {}, QPoint(seek->width() * 3 / 4, seek->height() / 2));
    // The move is built by hand so that it carries Qt::LeftButton in its held buttons, as a real
    // drag does.
    QMouseEvent move(QEvent::MouseMove, QPointF(seek->width() / 4, seek->height() / 2),
                     seek->mapToGlobal(QPointF(seek->width() / 4, seek->height() / 2)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(seek, &move);
    QTest::mouseRelease(seek, Qt::LeftButton, {}, QPoint(seek->width() / 4, seek->height() / 2));
    // Pressing at three quarters and releasing at one quarter should leave the value near duration
    // / 4, about 3000 ms.
    EXPECT_NEAR(seek->value(), duration / 4, duration / 10);
    EXPECT_TRUE(near(seek->value())) << page->player()->position();
}

// Tab goes round the player's controls from the left, each marked by the keyboard's ring, and never
// rests on the page itself; Return presses the control it is on.
TEST_F(VideoViews, TabGoesRoundThePlayersControlsAndReturnPressesThem) {
    // Paused below, so Return on play/pause can be checked by its switch back to Playing.
    ASSERT_FALSE(makeClip("tabs", 6, false).isEmpty());
    navigator->push(new FullscreenVideoPage(video("t", "tabs", "done")));
    ASSERT_TRUE(testing_support::spinUntil(
        [&] {
            return player() && player()->state() == FullscreenVideoPage::State::Playing &&
                   !navigator->isAnimating();
        },
        20000));
    FullscreenVideoPage* page = player();
    page->togglePlay();
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return page->state() == FullscreenVideoPage::State::Paused; }, 20000));
    // The window must be active for Tab to move keyboard focus between widgets.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    page->setFocus();
    QStringList walk;
    // At most 12 presses; the walk stops when an object name repeats, meaning focus has gone all
    // the way round.
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr);
        if (walk.contains(at->objectName())) {
            break;
        }
        walk.append(at->objectName());
        // Every stop must be inside the page and show the focus ring; the expected list below
        // leaves out the page itself.
        EXPECT_TRUE(page->isAncestorOf(at)) << at->objectName().toStdString();
        EXPECT_TRUE(FocusRing::shown(at)) << at->objectName().toStdString();
    }
    EXPECT_EQ(walk, QStringList({"videoBack", "videoPlayPause", "videoSeek", "videoVolume", "videoMenu"}));
    auto* play = page->findChild<QWidget*>("videoPlayPause");
    // TabFocusReason makes the focus look as if it came from the keyboard before Return is
    // pressed.
    play->setFocus(Qt::TabFocusReason);
    QTest::keyClick(play, Qt::Key_Return);
    EXPECT_TRUE(testing_support::spinUntil(
        [&] { return page->state() == FullscreenVideoPage::State::Playing; }, 20000));
}

// A clip with sound whose sound cannot be played (no sound device, or one that refuses: the player
// reports an error before the first frame, as it does when its audio sink cannot open) plays its
// picture without sound and says so.
TEST_F(VideoViews, AClipWhoseSoundFailsPlaysItsPictureWithoutSound) {
    ASSERT_FALSE(makeClip("voiced", 3, true).isEmpty());
    navigator->push(new FullscreenVideoPage(video("v", "voiced", "done")));
    ASSERT_NE(player(), nullptr);
    // The error is emitted by hand before any frame, standing for an audio sink that cannot open.
    emit player()->player()->errorOccurred(QMediaPlayer::ResourceError,
                                           QStringLiteral("Could not open audio device for playback."));
    // Either outcome ends the wait, so a page that turns Broken fails quickly instead of timing
    // out.
    ASSERT_TRUE(testing_support::spinUntil(
        [&] {
            return player()->state() == FullscreenVideoPage::State::Broken ||
                   !player()->frameView()->frame().isNull();
        },
        20000));
    EXPECT_NE(player()->state(), FullscreenVideoPage::State::Broken);
    EXPECT_FALSE(player()->frameView()->frame().isNull()) << "no frame painted";
    // The page records that it plays silently and shows the localized notice while keeping its
    // controls.
    EXPECT_TRUE(player()->silent());
    auto* notice = player()->findChild<QLabel*>("videoNoSound");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), l10n().videoWithoutSound());
    EXPECT_TRUE(player()->findChild<QWidget*>("videoSeek")->isVisible()) << "the controls are gone";
}

// A file that cannot be played leaves with the first Escape, also when the keyboard was on one of
// its controls, which go when it turns out broken.
TEST_F(VideoViews, ABrokenVideoLeavesWithTheFirstEscape) {
    file("junk", ".mp4", QByteArray(4096, '\x42'));
    navigator->push(new FullscreenVideoPage(video("j", "junk", "done")));
    ASSERT_NE(player(), nullptr);
    // Focus is put on a control before the page turns out broken; the controls go then.
    player()->findChild<QSlider*>("videoVolume")->setFocus();
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return player() && player()->state() == FullscreenVideoPage::State::Broken; }, 20000));
    testing_support::spinUntil([&] { return !navigator->isAnimating(); }, 3000);
    // Falls back to the window when the focus was cleared together with the hidden controls.
    QWidget* keys = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &window;
    QTest::keyClick(keys, Qt::Key_Escape);
    // A single Escape must bring the navigator back to home.
    EXPECT_TRUE(testing_support::spinUntil([&] { return navigator->top() == home; }, 3000));
}

// A thumbnail that could not be made is tried again at the next opening; none is reported meanwhile.
TEST_F(VideoViews, AThumbnailThatFailedIsTriedAgainAtTheNextOpening) {
    file("fvf", ".mp4");
    // With no bytes in the video tool, making the thumbnail fails at every opening.
    videoTool->jpeg.clear();
    AssetVideoWidget view(video("fvf", "fvf", "done"), home);
    view.resize(270, 480);
    for (int round = 1; round <= 2; ++round) {
        view.tap();
        ASSERT_TRUE(testing_support::spinUntil([&] { return player() != nullptr; }, 5000));
        // Each opening makes exactly one attempt, so after round n the tool has been asked n
        // times.
        ASSERT_TRUE(testing_support::spinUntil([&] { return videoTool->thumbnails == round; }, 5000))
            << round;
        player()->close();
        // Waits until the page is gone so the next tap opens a new one.
        testing_support::spinUntil([&] { return player() == nullptr; }, 2000);
        testing_support::drainEvents();
    }
    // Failed attempts never produce a thumbnail report.
    EXPECT_EQ(core->asyncCount("net.updateReceivedVideoThumbnail"), 0);
}

}  // namespace
