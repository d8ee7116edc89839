/*
 * Drives GstAudioPlayer through real GStreamer pipelines. The first test sends its output into an
 * appsink, gathers the decoded samples in `Collected` and checks length and pitch at double speed.
 * The second test watches the player's child QTimer to check that state is read quickly only until
 * playback starts or is paused, and not at all once stopped.
 */
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QMutex>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>

#include "await_task.h"
#include "platform/gst_audio_player.h"
#include "wav_tone.h"

namespace {

// Filled from GStreamer's streaming thread in `onSample` and read by the test after playback ends;
// the mutex guards both sides.
struct Collected {
    QMutex lock;
    QVector<qint16> samples;
};

// The caps in the test's pipeline fix S16LE mono, so each 2 mapped bytes are one sample; a
// 1600-byte buffer adds 800 samples.
GstFlowReturn onSample(GstElement* sink, gpointer data) {
    auto* out = static_cast<Collected*>(data);
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (sample == nullptr) {
        return GST_FLOW_ERROR;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        QMutexLocker locker(&out->lock);
        const auto* s = reinterpret_cast<const qint16*>(map.data);
        for (gsize i = 0; i < map.size / 2; ++i) {
            out->samples.append(s[i]);
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// The real player, its output read from an appsink instead of a sound card.
TEST(GstAudioPlayerRate, DoubleSpeedKeepsThePitchAndHalvesTheLength) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.wav");
    // A 2.0 s, 440 Hz tone written at 8000 samples per second.
    ASSERT_TRUE(wav_tone::write(path, wav_tone::tone(440, 2.0, 8000), 8000));

    // Converting to 8000 Hz mono makes the sample count divided by 8000 equal seconds of output.
    // `sync=false` lets the pipeline run faster than real time.
    GstAudioPlayer player(
        QStringLiteral("audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=8000 ! "
                       "appsink name=out emit-signals=true sync=false"));
    ASSERT_NE(player.pipeline(), nullptr);
    // `gst_bin_get_by_name` returns a new reference, which is dropped after playback with
    // `gst_object_unref`.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(player.customSink()), "out");
    ASSERT_NE(sink, nullptr);
    Collected collected;
    g_signal_connect(sink, "new-sample", G_CALLBACK(onSample), &collected);

    bool done = false;
    QString failure;
    QObject::connect(&player, &AudioPlayer::completed, [&] { done = true; });
    QObject::connect(&player, &AudioPlayer::failed, [&](const QString& why) {
        failure = why;
        done = true;
    });
    // The rate is set before `play`, so it applies from the first sample.
    player.setRate(2.0);
    player.play(path);
    ASSERT_TRUE(testing_support::spinUntil([&] { return done; }, 20000)) << "playback never ended";
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    gst_object_unref(sink);

    QMutexLocker locker(&collected.lock);
    // At double speed, 2 s of tone should give 1 s, or about 8000 samples; the 0.1 s tolerance
    // allows 800 samples either way.
    const double seconds = collected.samples.size() / 8000.0;
    EXPECT_NEAR(seconds, 1.0, 0.1);
    // A 22 Hz tolerance is 5% of 440, so a speed-up that also raised the pitch to about 880 Hz
    // would fail.
    EXPECT_NEAR(wav_tone::dominantHz(collected.samples, 8000), 440, 22);
}

// From a play to its first report the player reads its state often, so the button turns as the sound
// starts; once the voice plays, or was paused before it did, it goes back to its steady pace instead of
// waking the client 200 times a second for the rest of the message.
TEST(GstAudioPlayerPace, QuickReadsEndOnceItPlaysOrIsPaused) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.wav");
    ASSERT_TRUE(wav_tone::write(path, wav_tone::tone(440, 3.0, 8000), 8000));
    // Returns the interval of the player's QTimer while it runs, and −1 when there is no timer or
    // it is stopped.
    const auto readEveryMs = [](const GstAudioPlayer& player) {
        const auto* timer = player.findChild<QTimer*>();
        return timer != nullptr && timer->isActive() ? timer->interval() : -1;
    };
    for (const bool pauseAtOnce : {false, true}) {
        SCOPED_TRACE(pauseAtOnce ? "paused before it played" : "left to play");
        // `sync=true` plays at real time, which leaves a window between `play` and the first
        // report for the quick reads to show.
        GstAudioPlayer player(QStringLiteral("fakesink sync=true"));
        player.play(path);
        ASSERT_GT(readEveryMs(player), 0) << "a loaded voice is read";
        EXPECT_LT(readEveryMs(player), 40) << "the first report is not left to the steady pace";
        if (pauseAtOnce) {
            player.pause();
        } else {
            ASSERT_TRUE(testing_support::spinUntil([&] { return player.isPlaying(); }, 20000));
        }
        EXPECT_GE(readEveryMs(player), 40);
        player.stop();
        EXPECT_EQ(readEveryMs(player), -1) << "nothing loaded, nothing read";
    }
}

}  // namespace
