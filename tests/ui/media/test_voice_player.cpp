/*
 * Checks the shared voice playback service, the voice message view, the playback bar, the time and
 * speed labels, and the call alert sound, all against a FakeAudioPlayer that stands in for the
 * platform player. Each test gets a fresh VoicePlayerService that owns the fake, plus an answering
 * fake handler and account directories under a temporary folder. The test calls the fake's
 * reportDuration, reportPosition, finish and fail to play the part of player events, then reads
 * the state back from the service and from the widgets. TearDown waits for outstanding async
 * handler calls before it drops the service, so no late reply reaches a deleted instance.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "answering_fake_handler.h"
#include "await_task.h"
#include "common/global.h"
#include "libso/handler_async.h"
#include "models/message.h"
#include "platform/alert_sound.h"
#include "platform/fake_audio_player.h"
#include "services/voice_player_service.h"
#include "util/local_paths.h"
#include "widgets/media/asset_voice_widget.h"
#include "widgets/media/media_glyphs.h"
#include "widgets/media/voice_playback_bar.h"

namespace {

// The application's voice player over a fake audio player, and voice files in a temporary account.
class VoicePlayer : public ::testing::Test {
public:
    // The raw pointer to the fake is taken before ownership moves into the service. It stays valid
    // until TearDown replaces the instance with nullptr.
    void SetUp() override {
        auto player = std::make_unique<FakeAudioPlayer>();
        fake = player.get();
        VoicePlayerService::setInstance(std::make_unique<VoicePlayerService>(std::move(player)));
        core = std::make_shared<AnsweringFakeHandler>();
        installHandler(core);
        // The account directory source is given as capture-less callbacks, so the per-test
        // directory goes through a static member the lambda can read without capturing.
        support = dir.path();
        setAccountDirsSource([] { return support; }, [] { return QStringLiteral("u-me"); });
    }
    void TearDown() override {
        // Waits up to 2000 ms for async handler calls started by the test, such as a download
        // retry, before the service and directory source are reset for the next test.
        testing_support::spinUntil([] { return HandlerAsync::pendingCount() == 0; }, 2000);
        VoicePlayerService::setInstance(nullptr);
        setAccountDirsSource(nullptr, nullptr);
    }
    VoicePlayerService& service() { return VoicePlayerService::instance(); }

    // A voice message whose file exists (unless `withFile` is false).
    Message voice(const QString& id, const QString& fileId, int seconds, bool withFile = true,
                  const QString& status = QStringLiteral("done")) {
        Message m;
        m.clientMessageId = id;
        m.senderId = QStringLiteral("u-ann");
        m.contentType = QStringLiteral("voice");
        m.assetFileId = fileId;
        m.assetStatus = status;
        // For example, seconds = 5 gives {"voice":{"duration":5,"file_ext":".wav"}}.
        m.content = QStringLiteral(R"({"voice":{"duration":%1,"file_ext":".wav"}})").arg(seconds);
        if (withFile) {
            const QString path = localFilePath(fileId) + QStringLiteral(".wav");
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("RIFF");
        }
        return m;
    }
    VoiceContent contentOf(const Message& m) { return m.parsedContent().voice; }

    // Static so the capture-less lambda in SetUp can return it.
    static inline QString support;
    QTemporaryDir dir;
    FakeAudioPlayer* fake = nullptr;
    std::shared_ptr<AnsweringFakeHandler> core;
};

TEST_F(VoicePlayer, ServiceFollowsThePlayerThroughPlayPauseSwitchAndCompletion) {
    const QString a = localFilePath("fa00") + ".wav";
    // Only the files matter here; the messages themselves are discarded, and the service is driven
    // by path and id.
    voice("a", "fa00", 5);
    voice("b", "fb00", 9);
    int notified = 0;
    // Counts every changed signal; the test only requires that at least one fired.
    QObject::connect(&service(), &VoicePlayerService::changed, [&] { ++notified; });

    service().play(a, "a", 5000);
    EXPECT_EQ(service().currentMessageId(), QString("a"));
    EXPECT_TRUE(service().isPlaying());
    EXPECT_EQ(service().durationMs(), 5000);  // the declared length until the player says otherwise
    fake->reportDuration(5200);
    fake->reportPosition(1500);
    EXPECT_EQ(service().durationMs(), 5200);
    EXPECT_EQ(service().positionMs(), 1500);

    // The paused message resumes where it was; the playing one starts again from the beginning.
    service().pause();
    EXPECT_FALSE(service().isPlaying());
    // Playing the paused message's own id again sends "resume" to the player instead of reloading
    // it.
    service().play(a, "a", 5000);
    EXPECT_EQ(fake->calls.last(), "resume");
    EXPECT_TRUE(service().isPlaying());
    // Playing the id that is already playing sends a fresh play command and resets the position to
    // 0.
    service().play(a, "a", 5000);
    EXPECT_EQ(fake->calls.last(), "play:" + a);
    EXPECT_EQ(service().positionMs(), 0);

    // A rate chosen once applies to the next message at its start.
    service().setPlaybackRate(1.5);
    // The rate set while "a" was loaded is sent as the last call after b's play, so it takes
    // effect at b's start.
    service().play(localFilePath("fb00") + ".wav", "b", 9000);
    EXPECT_EQ(service().currentMessageId(), QString("b"));
    EXPECT_EQ(fake->calls.last(), "rate:1.5");

    // Completion unloads and zeroes the position but keeps the chosen rate of 1.5 for later
    // messages.
    fake->finish();
    EXPECT_FALSE(service().currentMessageId().has_value());
    EXPECT_FALSE(service().isPlaying());
    EXPECT_EQ(service().positionMs(), 0);
    EXPECT_EQ(service().playbackRate(), 1.5);
    EXPECT_GT(notified, 0);
}

TEST_F(VoicePlayer, MissingFilesAndPlayerErrorsLeaveNothingLoaded) {
    struct Case {
        const char* name;
        std::function<void(VoicePlayer&)> act;
    };
    // Each case runs on the same fixture in turn and must leave the service with nothing loaded,
    // not playing, at position 0.
    const Case cases[] = {
        {"a path without a file does nothing",
         [](VoicePlayer& t) { t.service().play(t.dir.filePath("gone.wav"), "x", 3000); }},
        {"an empty path does nothing", [](VoicePlayer& t) { t.service().play(QString(), "x", 3000); }},
        {"a player error unloads",
         [](VoicePlayer& t) {
             t.voice("e", "fe00", 3);
             t.service().play(localFilePath("fe00") + ".wav", "e", 3000);
             // An ASSERT inside the lambda returns only from the lambda, so a failed load skips
             // the fail() call while the loop's checks still run.
             ASSERT_TRUE(t.service().currentMessageId().has_value());
             t.fake->fail("not decodable");
         }},
        {"stop unloads",
         [](VoicePlayer& t) {
             t.voice("s", "fs00", 3);
             t.service().play(localFilePath("fs00") + ".wav", "s", 3000);
             t.service().stop();
         }},
    };
    for (const Case& c : cases) {
        c.act(*this);
        EXPECT_FALSE(service().currentMessageId().has_value()) << c.name;
        EXPECT_FALSE(service().isPlaying()) << c.name;
        EXPECT_EQ(service().positionMs(), 0) << c.name;
    }
    // A path with no file on disk never reaches the player as a play command.
    EXPECT_FALSE(fake->calls.contains("play:" + dir.filePath("gone.wav")));
}

TEST_F(VoicePlayer, VoiceViewShowsItsStateAndDrivesTheOnePlayer) {
    const Message a = voice("a", "fa00", 75);
    const Message b = voice("b", "fb00", 4);
    AssetVoiceWidget va(a, contentOf(a), false);
    AssetVoiceWidget vb(b, contentOf(b), true);
    // Not loaded, the view shows the declared length: 75 s reads 01:15.
    EXPECT_EQ(va.timeText(), "01:15");
    EXPECT_EQ(va.progress(), 0);

    va.tapControl();
    EXPECT_TRUE(va.isPlaying());
    fake->reportDuration(75000);
    fake->reportPosition(15900);
    // Whole seconds: 15 of 75, and 59 s left.
    EXPECT_DOUBLE_EQ(va.progress(), 15.0 / 75.0);
    EXPECT_EQ(va.timeText(), "00:59");
    // A view whose message is not loaded keeps showing its full length.
    EXPECT_EQ(vb.timeText(), "00:04");

    va.tapControl();  // pauses the loaded voice
    EXPECT_FALSE(va.isPlaying());
    EXPECT_TRUE(va.isLoaded());
    vb.tapControl();  // another voice replaces it
    // Once replaced, the first view drops back to its unloaded state and shows its full length
    // again.
    EXPECT_FALSE(va.isLoaded());
    EXPECT_EQ(va.timeText(), "01:15");
    EXPECT_TRUE(vb.isPlaying());
    // Finishing unloads b, so its view returns to the declared 00:04.
    fake->finish();
    EXPECT_EQ(vb.timeText(), "00:04");

    // A position past the length never shows a negative time.
    vb.tapControl();
    fake->reportDuration(4000);
    fake->reportPosition(6000);
    EXPECT_EQ(vb.timeText(), "00:00");
    // Position 6000 past length 4000 clamps to 0 remaining and progress 1.0.
    EXPECT_EQ(vb.progress(), 1.0);
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returns false so the paint still reaches the widget; the filter only counts.
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// A tick repaints the loaded message's view only; a switch repaints the view that was loaded too, so
// it does not stay on screen as playing.
TEST_F(VoicePlayer, OnlyTheViewsWhoseStateChangedRepaint) {
    const Message a = voice("a", "fa01", 30);
    const Message b = voice("b", "fb01", 30);
    const Message c = voice("c", "fc01", 30);
    QWidget host;
    host.resize(400, 200);
    // All three views sit in a shown host, so repaints really produce paint events.
    AssetVoiceWidget va(a, contentOf(a), false, &host);
    AssetVoiceWidget vb(b, contentOf(b), false, &host);
    AssetVoiceWidget vc(c, contentOf(c), false, &host);
    va.move(0, 0);
    vb.move(0, 60);
    vc.move(0, 120);
    host.show();
    // Waits for the first exposure so the initial paints are done before counting starts.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    PaintCounter pa, pb, pc;
    va.installEventFilter(&pa);
    vb.installEventFilter(&pb);
    vc.installEventFilter(&pc);
    // Zeroes the counters and processes pending events before each step.
    const auto settle = [&] {
        pa.paints = pb.paints = pc.paints = 0;
        testing_support::drainEvents();
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool a, b, c;  // which views must repaint
    };
    const Step steps[] = {
        {"start a", [&] { va.tapControl(); }, true, false, false},
        {"tick", [&] { fake->reportPosition(1200); }, true, false, false},
        {"switch to b", [&] { vb.tapControl(); }, true, true, false},
        {"tick after the switch", [&] { fake->reportPosition(300); }, false, true, false},
        {"end", [&] { fake->finish(); }, false, true, false},
    };
    for (const Step& step : steps) {
        settle();
        step.act();
        testing_support::drainEvents();
        // Only whether a view painted at all is compared, not how many times.
        EXPECT_EQ(pa.paints > 0, step.a) << step.name;
        EXPECT_EQ(pb.paints > 0, step.b) << step.name;
        EXPECT_EQ(pc.paints > 0, step.c) << step.name;
    }
}

TEST_F(VoicePlayer, VoiceViewTapsByStatus) {
    struct Case {
        const char* name;
        Message message;
        bool plays;
        bool retries;
    };
    // Has a voice file and status "done" but declares a text content type.
    Message wrongKind = voice("k", "fk00", 3);
    wrongKind.contentType = QStringLiteral("text");
    const Case cases[] = {
        {"done plays", voice("d", "fd00", 3), true, false},
        {"done without a file id ignores taps", voice("n", "", 3, false), false, false},
        {"uploading ignores taps", voice("u", "fu00", 3, true, "uploading"), false, false},
        {"downloading ignores taps", voice("w", "fw00", 3, false, "downloading"), false, false},
        {"failed asks for the download again", voice("f", "ff00", 3, false, "failed"), false, true},
        {"a message of another kind is refused", wrongKind, false, false},
    };
    for (const Case& c : cases) {
        // Stops any playback and clears recorded handler calls, so each case is judged on its own
        // tap.
        service().stop();
        core->asyncCalls.clear();
        AssetVoiceWidget view(c.message, contentOf(c.message), false);
        view.tapControl();
        EXPECT_EQ(view.isPlaying(), c.plays) << c.name;
        // Only retry cases wait, up to 2000 ms, for the async call to arrive; the others pass the
        // wait at once.
        testing_support::spinUntil([&] { return !c.retries || !core->asyncCalls.isEmpty(); }, 2000);
        // The retry must be the first async call the tap caused.
        EXPECT_EQ(!core->asyncCalls.isEmpty() && core->asyncCalls[0].method == "net.retryDownload", c.retries)
            << c.name;
    }
    testing_support::spinUntil([] { return HandlerAsync::pendingCount() == 0; }, 2000);
}

TEST_F(VoicePlayer, PlaybackBarTakesNoRoomUntilLoadedAndDrivesSpeedSeekAndClose) {
    QWidget host;
    auto* bar = new VoicePlaybackBar(&host);
    host.resize(480, 200);
    bar->setGeometry(0, 0, 480, bar->sizeHint().height());
    host.show();
    // With nothing loaded the bar stays hidden, even though its host is shown.
    EXPECT_TRUE(bar->isHidden());

    const Message a = voice("a", "fa00", 0);
    service().play(localFilePath("fa00") + ".wav", "a", 0);
    EXPECT_TRUE(bar->isVisible());
    // Length 0 and none reported: the slider does nothing and the time reads 00:00.
    EXPECT_EQ(bar->remainingText(), "00:00");
    // With no length, a drag to half issues no seek.
    bar->dragSliderTo(0.5);
    EXPECT_FALSE(fake->calls.last().startsWith("seek"));

    fake->reportDuration(9001);
    bar->dragSliderTo(0.5);  // 4500.5 ms rounds away from zero
    EXPECT_EQ(fake->calls.last(), "seek:4501");
    // The remaining time is 9001 − 4501 = 4500 ms, shown as 00:04.
    EXPECT_EQ(bar->remainingText(), "00:04");

    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->speedChip(3).center());
    // The speed chip at index 3 sets the service rate to 2.0.
    EXPECT_EQ(service().playbackRate(), 2.0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->playControl().center());
    EXPECT_FALSE(service().isPlaying());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->closeControl().center());
    EXPECT_FALSE(service().currentMessageId().has_value());
    // Closing unloads the message and hides the bar again.
    EXPECT_TRUE(bar->isHidden());
}

TEST(VoiceText, TimesAndSpeedLabels) {
    EXPECT_EQ(MediaPaint::formatSeconds(0), "00:00");
    EXPECT_EQ(MediaPaint::formatSeconds(75), "01:15");
    // Minutes are not capped at two digits: 6005 s reads 100:05.
    EXPECT_EQ(MediaPaint::formatSeconds(100 * 60 + 5), "100:05");
    EXPECT_EQ(VoicePlaybackBar::speedLabel(1.0), "1.0");
    EXPECT_EQ(VoicePlaybackBar::speedLabel(1.25), "1.25");
    // Speed labels keep at least one decimal and show a second only when the rate has one.
    EXPECT_EQ(VoicePlaybackBar::speedLabel(2.0), "2.0");
}

// The incoming-call alert plays its sound once: it does not start again when the sound ends, and the
// next call plays it again.
TEST(AlertSoundTest, PlaysOncePerCall) {
    FakeAudioPlayer* player = nullptr;
    // The factory records the last player it made, so the test can drive the alert's player.
    AudioPlayer::setFactory([&player]() -> std::unique_ptr<AudioPlayer> {
        auto made = std::make_unique<FakeAudioPlayer>();
        player = made.get();
        return made;
    });
    {
        AlertSound alert(QStringLiteral("/sounds/ring.oga"));
        alert.ring();
        ASSERT_NE(player, nullptr);
        EXPECT_TRUE(alert.isRinging());
        EXPECT_EQ(player->calls, QStringList{"play:/sounds/ring.oga"});
        player->finish();
        // Processes queued events so any reaction to the end has run before checking that no
        // second play was issued.
        testing_support::drainEvents();
        EXPECT_EQ(player->calls, QStringList{"play:/sounds/ring.oga"}) << "played again after it ended";
        EXPECT_FALSE(alert.isRinging());
        alert.ring();
        // The count of 2 on the same player shows the second ring reuses the player the first one
        // made.
        EXPECT_EQ(player->calls.count("play:/sounds/ring.oga"), 2) << "the next call rings";
        alert.stop();
        EXPECT_FALSE(alert.isRinging());
    }
    AudioPlayer::setFactory(nullptr);
}

}  // namespace
