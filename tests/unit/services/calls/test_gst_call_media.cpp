// Two call services in one process, each on the real GStreamer engine with test devices, talking
// over 127.0.0.1: the signals go from one to the other as the core would carry them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QJsonObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "await_task.h"
#include "common/global_event.h"
#include "platform/call_devices.h"
#include "services/calls/call_service.h"
#include "services/calls/call_video_renderer.h"
#include "services/calls/engine/call_engine.h"
#include "services/calls/gst_call_media.h"

namespace {

// Every newCallId request returns this fixed id, so the offer in each test always carries the same
// call id.
constexpr const char* kCallId = "0190a5d4-1c2b-7a3e-8f00-0000000000aa";

// Share of a frame's sampled pixels that are black.
double blackShare(const QImage& image) {
    // Samples every eighth pixel in each direction and counts a sample as black when its gray
    // value is below 24. A 640×480 frame gives 80×60 = 4800 samples.
    int black = 0;
    int all = 0;
    for (int y = 0; y < image.height(); y += 8) {
        for (int x = 0; x < image.width(); x += 8) {
            ++all;
            black += qGray(image.pixel(x, y)) < 24 ? 1 : 0;
        }
    }
    // An image with no pixels yields 0 instead of dividing by zero.
    return all ? double(black) / all : 0;
}

// Compares every sixteenth pixel with the top-left one. The tests read a true result as a blank or
// single-colour picture, not moving test video.
bool uniform(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 16) {
        for (int x = 0; x < image.width(); x += 16) {
            if (image.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

// One end of the call: its service, the media inside it, what it logged and signalled, and the
// other end its signals are delivered to.
struct Side {
    QString me;
    QString other;
    // Not owning: make moves the media into the service, so this pointer is valid only while
    // service lives.
    GstCallMedia* media = nullptr;
    std::unique_ptr<CallService> service;
    QStringList logs;
    // While null, deliver drops every signal, because the delivery target is null.
    Side* far = nullptr;
    // Added to the clock the service reads, so a test can move a call's duration forward without
    // waiting.
    qint64 nowOffset = 0;

    // Builds test devices with the given camera count and microphone, bound to loopback only. The
    // same silenceMs goes both to the media and into the third CallTimings field.
    void make(int cameras, int silenceMs, bool microphone = true) {
        auto m = std::make_unique<GstCallMedia>(std::make_shared<TestCallDevices>(cameras, microphone),
                                                calls::LocalAddresses::parse("127.0.0.1"), silenceMs);
        media = m.get();
        CallBackend b;
        // Every relationship lookup gets the same fixed reply, and no ICE servers are offered, so
        // calls rely on local candidates.
        b.relationship = [](QString) -> QCoro::Task<calls::RelationshipReply> {
            co_return calls::RelationshipReply{0, 1, true};
        };
        // Captures this, so a Side must stay in place after make; the fixture holds both as
        // members, which keeps them fixed.
        b.sendSignal = [this](const calls::CallEffect& e) { deliver(e); };
        b.sendBusy = [](QString, QString) {};
        // Logs "type chat mediaType seconds", e.g. "ended bob video 2"; the tests read the seconds
        // with section(' ', 3).
        b.logCall = [this](QString chat, QString type, QString mediaType, int seconds) {
            logs << QStringLiteral("%1 %2 %3 %4").arg(type, chat, mediaType).arg(seconds);
        };
        b.logBusy = [](QString, QString) {};
        b.displayName = [](QString id) { return id; };
        b.iceServers = []() -> QCoro::Task<QJsonArray> { co_return QJsonArray(); };
        b.newCallId = [] { return QString::fromLatin1(kCallId); };
        b.nowMs = [this] { return calls::engineNowMs() + nowOffset; };
        service = std::make_unique<CallService>(std::move(b), std::move(m),
                                                calls::CallTimings{20'000, 20'000, silenceMs, 20'000});
    }

    // What the core does with a signal: the other side hears it a moment later.
    void deliver(const calls::CallEffect& e) {
        // Turns an outgoing effect into the global event the other service would receive, with
        // this side as sender.
        const QString type = QString::fromStdString(e.type);
        QJsonObject map{{"call_id", QString::fromStdString(e.callId)}, {"from", me}};
        GlobalEventType kind;
        // Only offer, answer, ice and hangup are mapped by name; any other type reaches the far
        // side as a rejection.
        if (type == "offer") {
            kind = GlobalEventType::callIncoming;
            map["caller_id"] = me;
            map["media_type"] = QString::fromStdString(e.mediaType);
        } else if (type == "answer") {
            kind = GlobalEventType::callAccepted;
        } else if (type == "ice") {
            kind = GlobalEventType::callICE;
        } else if (type == "hangup") {
            kind = GlobalEventType::callHangup;
        } else {
            kind = GlobalEventType::callRejected;
        }
        map["payload"] = QString::fromStdString(e.payload);
        // Recorded even when far is null, so a test can check what a side tried to send.
        sentTypes << type;
        if (type == "offer") {
            offeredMedia = QString::fromStdString(e.mediaType);
        }
        // A QPointer clears itself if the far service is destroyed during the 5 ms delay, so a
        // late signal is dropped instead of reaching a deleted object.
        QPointer<CallService> target(far ? far->service.get() : nullptr);
        // Delivered through the event loop, so the sender finishes its current step before the far
        // side reacts. Nothing arrives unless the test spins the loop.
        QTimer::singleShot(5, [target, kind, map] {
            if (target) {
                target->onGlobalEvent(GlobalEvent{kind, QVariant::fromValue(map)});
            }
        });
    }

    QStringList sentTypes;
    QString offeredMedia;
};

class GstCallMediaTest : public ::testing::Test {
protected:
    // The skip happens before the sides are linked, so a machine without GStreamer runs none of
    // these tests.
    void SetUp() override {
        if (!ensureGstreamer()) {
            GTEST_SKIP() << "GStreamer cannot start";
        }
        alice.me = "alice";
        bob.me = "bob";
        alice.far = &bob;
        bob.far = &alice;
    }
    // Hangs up every side whose service still exists and waits for its media to release the
    // devices before either service is destroyed. If a wait fails, the ASSERT leaves TearDown
    // early.
    void TearDown() override {
        for (Side* s : {&alice, &bob}) {
            if (s->service) {
                s->service->hangUp();
                GstCallMedia* m = s->media;
                ASSERT_TRUE(m->waitForIdle(20'000));
            }
        }
        // Lets signals still queued for 5 ms arrive while both services exist.
        settle(50);
        alice.service.reset();
        bob.service.reset();
    }
    static void settle(int ms) { testing_support::runEventLoopFor(ms); }
    // Bounded: fails instead of hanging.
    static bool waitUntil(const std::function<bool()>& done, int ms = 30'000) {
        return testing_support::spinUntil(done, ms);
    }
    // A frame counts only if it is not uniform, so a blank or black first frame does not pass as a
    // picture.
    static bool seesMovingPicture(Side& s) {
        const auto* r = s.service->remoteRenderer();
        return r->hasFrame() && !uniform(r->frame());
    }
    // Alice offers, Bob accepts once he sees the call incoming, then both must reach connected. On
    // failure, the message shows both states and each side's signal history.
    void connect(const QString& mediaType) {
        // nullopt from startCall means the call started without an error reason.
        ASSERT_EQ(QCoro::waitFor(alice.service->startCall("bob", mediaType)), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return bob.service->state() == calls::CallState::incoming; }));
        QCoro::waitFor(bob.service->acceptCall());
        ASSERT_TRUE(waitUntil([&] {
            return alice.service->state() == calls::CallState::connected &&
                   bob.service->state() == calls::CallState::connected;
        })) << calls::callStateName(alice.service->state())
            << " " << calls::callStateName(bob.service->state()) << " alice sent "
            << alice.sentTypes.join(',').toStdString() << " bob sent "
            << bob.sentTypes.join(',').toStdString();
    }

    Side alice;
    Side bob;
};

TEST_F(GstCallMediaTest, AVideoCallCarriesPicturesAndVoiceBothWaysAndMuteAndCameraOffReachTheFarSide) {
    alice.make(1, 10'000);
    bob.make(1, 10'000);
    connect("video");
    ASSERT_TRUE(waitUntil([&] { return seesMovingPicture(alice) && seesMovingPicture(bob); }))
        << "no moving picture arrived";
    for (Side* s : {&alice, &bob}) {
        const auto* own = s->service->localRenderer();
        EXPECT_TRUE(waitUntil([&] { return own->hasFrame() && !uniform(own->frame()); }))
            << "no own preview on " << s->me.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] {
        if (!alice.media->engine() || !bob.media->engine()) {
            return false;
        }
        const auto a = alice.media->engine()->stats();
        const auto b = bob.media->engine()->stats();
        // Bob must hear a level above 0.05, which separates test audio from silence.
        return a.audioPackets > 0 && b.audioPackets > 0 && b.remoteAudioLevel > 0.05;
    })) << "no voice arrived";
    for (Side* s : {&alice, &bob}) {
        // In a video call the hand-over queue stays in the receive path, so no path may be direct.
        EXPECT_EQ(s->media->engine()->stats().directReceivePaths, 0u)
            << "a video call's receive path lost its queue on " << s->me.toStdString();
    }
    for (Side* s : {&alice, &bob}) {
        const auto candidates = s->media->engine()->stats().localCandidates;
        EXPECT_FALSE(candidates.empty());
        for (const auto& c : candidates) {
            EXPECT_NE(c.find(" 127."), std::string::npos) << c;
        }
        // What the next call's choice of STUN server reads: the gathering is seen to end.
        EXPECT_TRUE(waitUntil([&] { return s->media->engine()->stats().gatheringComplete; }))
            << "the gathering never ended on " << s->me.toStdString();
    }

    alice.service->toggleMute();
    // Muting must bring what Bob hears below 0.001, far under the 0.05 heard before.
    EXPECT_TRUE(waitUntil([&] { return bob.media->engine()->stats().remoteAudioLevel < 0.001; }))
        << "the far side still hears the muted microphone";
    alice.service->toggleCamera();
    EXPECT_TRUE(waitUntil([&] {
        const auto* r = bob.service->remoteRenderer();
        // With the camera off, Bob's picture must turn almost entirely black, above 99% of
        // samples.
        return r->hasFrame() && blackShare(r->frame()) > 0.99;
    })) << "the far side still sees the camera";

    alice.nowOffset = 2'000;  // two seconds on the monotonic clock, without waiting for them
    alice.service->hangUp();
    ASSERT_TRUE(waitUntil([&] { return bob.service->state() == calls::CallState::idle; }));
    EXPECT_EQ(alice.service->state(), calls::CallState::idle);
    ASSERT_FALSE(alice.logs.isEmpty());
    EXPECT_TRUE(alice.logs.last().startsWith("ended bob video ")) << alice.logs.join('|').toStdString();
    // The logged duration includes the 2 s offset, so it is at least 2 although the call ran for
    // less.
    EXPECT_GE(alice.logs.last().section(' ', 3).toInt(), 2);
    EXPECT_TRUE(alice.media->waitForIdle(20'000)) << "the devices were not released";
    // Once idle, the media has dropped its engine.
    EXPECT_EQ(alice.media->engine(), nullptr);
    EXPECT_FALSE(alice.service->remoteRenderer()->hasFrame());
    EXPECT_FALSE(alice.service->localRenderer()->hasFrame());
}

// A GUI thread that falls behind (here: busy while a dozen frames are decoded) paints the newest
// picture next, not every frame it missed one after another.
TEST_F(GstCallMediaTest, ABusyScreenGetsOnlyTheNewestFrameOfEachStream) {
    alice.make(1, 10'000);
    bob.make(1, 10'000);
    connect("video");
    ASSERT_TRUE(
        waitUntil([&] { return seesMovingPicture(bob) && bob.service->localRenderer()->hasFrame(); }));
    int remoteChanges = 0;
    int localChanges = 0;
    QObject counter;
    QObject::connect(bob.service->remoteRenderer(), &CallVideoRenderer::frameChanged, &counter,
                     [&] { ++remoteChanges; });
    QObject::connect(bob.service->localRenderer(), &CallVideoRenderer::frameChanged, &counter,
                     [&] { ++localChanges; });
    // Busy: no event is handled while the engine decodes twelve more frames.
    const auto decoded = bob.media->engine()->stats().remoteFrames;
    // Sleeps instead of spinning the event loop, for at most 1000 × 10 ms = 10 s, so frame notices
    // pile up unhandled while Bob decodes twelve frames.
    for (int i = 0; i < 1000 && bob.media->engine()->stats().remoteFrames < decoded + 12; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(bob.media->engine()->stats().remoteFrames, decoded + 12);
    // Hands over every queued event at once; the counts that follow show how many notices the
    // twelve frames turned into.
    QCoreApplication::sendPostedEvents();
    // One waiting frame a stream, and at most one more that arrived while it was being handed over.
    // The far side's twelve frames were counted; the own camera runs on a thread of its own, which
    // a loaded machine may not have run in that time, so its preview is only held to the most.
    EXPECT_GE(remoteChanges, 1);
    EXPECT_LE(remoteChanges, 2) << "the far side's picture";
    EXPECT_LE(localChanges, 2) << "the own preview";
    // waitUntil spins the loop, giving the preview thread time to deliver at least one frame.
    EXPECT_TRUE(waitUntil([&] { return localChanges >= 1; })) << "the own preview stopped";
    EXPECT_TRUE(seesMovingPicture(bob));
}

TEST_F(GstCallMediaTest, WithoutACameraAVideoCallGoesOnAsAVoiceCall) {
    alice.make(0, 10'000);
    bob.make(1, 10'000);
    connect("video");
    // With no camera, Alice's offer is downgraded to audio although "video" was asked for.
    EXPECT_EQ(alice.offeredMedia, "audio");
    EXPECT_EQ(alice.service->mediaType(), QStringLiteral("audio"));
    ASSERT_TRUE(
        waitUntil([&] { return bob.media->engine() && bob.media->engine()->stats().audioPackets > 0; }));
    // A voice call's packets then go from the socket's thread straight to the jitter buffer, and
    // keep arriving that way.
    for (Side* s : {&alice, &bob}) {
        // Each side must end up with exactly one direct receive path.
        EXPECT_TRUE(waitUntil([&] { return s->media->engine()->stats().directReceivePaths == 1; }))
            << "the hand-over queue is still in the receive path of " << s->me.toStdString();
    }
    // Packets must keep arriving, at least ten more, after the switch to the direct path.
    const auto before = bob.media->engine()->stats().audioPackets;
    EXPECT_TRUE(waitUntil([&] { return bob.media->engine()->stats().audioPackets >= before + 10; }))
        << "the voice stopped once the queue was out of its path";
    alice.service->hangUp();
    ASSERT_TRUE(waitUntil([&] { return bob.service->state() == calls::CallState::idle; }));
    EXPECT_TRUE(alice.logs.last().startsWith("ended bob audio ")) << alice.logs.join('|').toStdString();
}

TEST_F(GstCallMediaTest, WithoutAMicrophoneACallSaysSoAndNothingReachesTheFarSide) {
    alice.make(1, 10'000, false);
    bob.make(1, 10'000);
    QStringList failures;
    QObject::connect(
        alice.service.get(), &CallService::callFailed,
        [&](const QString& reason, const QString& detail) { failures << reason + ": " + detail; });
    // Without a microphone, startCall returns "error" and reports the reason through callFailed.
    EXPECT_EQ(QCoro::waitFor(alice.service->startCall("bob", "audio")), std::optional<QString>("error"));
    EXPECT_EQ(failures.join('|').toStdString(), "no_microphone: the microphone cannot be opened");
    EXPECT_EQ(alice.service->state(), calls::CallState::idle);
    // 100 ms is well beyond the 5 ms delivery delay, so any signal Alice had sent would be
    // recorded and would have reached Bob.
    settle(100);
    EXPECT_TRUE(alice.sentTypes.isEmpty()) << alice.sentTypes.join(',').toStdString();
    EXPECT_EQ(bob.service->state(), calls::CallState::idle);
    EXPECT_TRUE(alice.logs.isEmpty()) << alice.logs.join('|').toStdString();
}

TEST_F(GstCallMediaTest, SwitchingBetweenTwoCamerasChangesWhatTheFarSideSees) {
    alice.make(2, 10'000);
    bob.make(1, 10'000);
    // Two test cameras are counted before any call starts.
    EXPECT_EQ(alice.service->cameraCount(), 2);
    connect("video");
    // The first camera shows colour bars, the second a ball on black.
    ASSERT_TRUE(waitUntil([&] {
        const auto* r = bob.service->remoteRenderer();
        // The first camera's picture must be less than half black.
        return r->hasFrame() && blackShare(r->frame()) < 0.5;
    })) << "video packets "
        << bob.media->engine()->stats().videoPackets << " frames "
        << bob.media->engine()->stats().remoteFrames;
    alice.service->switchCamera();
    EXPECT_TRUE(waitUntil([&] {
        const auto* r = bob.service->remoteRenderer();
        // After the switch, the picture must be mostly black (above 80%) but not blank.
        return r->hasFrame() && blackShare(r->frame()) > 0.8 && !uniform(r->frame());
    })) << "the far side still sees the first camera";
}

TEST_F(GstCallMediaTest, AFarSideThatStopsWithoutAWordEndsTheCallWithinTheSilenceWindow) {
    // A 1.5 s silence window keeps the wait for the call to end short.
    alice.make(1, 1'500);
    bob.make(1, 1'500);
    connect("audio");
    ASSERT_TRUE(
        waitUntil([&] { return alice.media->engine() && alice.media->engine()->stats().audioPackets > 0; }));
    alice.nowOffset = 3'000;
    // Bob's media stop and nothing is signalled: his service goes away as a killed process would.
    bob.far = nullptr;
    alice.far = nullptr;
    // Destroying Bob's service also destroys his media, since the service owns it.
    bob.service.reset();
    // Only the silence window can end Alice's call here, and the wait is capped at 20 s.
    ASSERT_TRUE(waitUntil([&] { return alice.service->state() == calls::CallState::idle; }, 20'000))
        << "the silent call did not end";
    ASSERT_FALSE(alice.logs.isEmpty());
    EXPECT_TRUE(alice.logs.last().startsWith("ended bob audio ")) << alice.logs.join('|').toStdString();
    // With the 3 s offset added to the clock, the logged duration is at least 1 second.
    EXPECT_GE(alice.logs.last().section(' ', 3).toInt(), 1);
    EXPECT_TRUE(alice.media->waitForIdle(20'000));
    // Ending the call clears the remote picture.
    EXPECT_FALSE(alice.service->remoteRenderer()->hasFrame());
}

}  // namespace
