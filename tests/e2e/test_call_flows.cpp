// Calls between the client and a corvane-peer process, through the real core: the signals travel as
// the core's sealed envelopes over the test's relay, the media over 127.0.0.1 on test devices.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <memory>

#include "libso/core_api_http.h"
#include "libso/core_api_net.h"
#include "libso/core_api_storage.h"
#include "libso/kv_accessors.h"
#include "models/user.h"
#include "pages/calls/active_call_bar.h"
#include "pages/calls/animated_press_button.h"
#include "pages/calls/calls_services.h"
#include "peer_process.h"
#include "platform/call_devices.h"
#include "platform/recording_haptics.h"
#include "real_core_shell.h"
#include "services/calls/call_service.h"
#include "services/calls/engine/call_engine.h"
#include "services/calls/gst_call_media.h"
#include "ui/top_capsule.h"

using testing_support::spinUntil;

namespace {

// The seconds of the "ended" entry of `callId` in the client's copy of the chat, or -1.
int endedSeconds(const QString& chatId, const QString& callId) {
    const auto reply = CoreApi::Storage::getMessages(chatId);
    if (!reply.ok() || !reply.data) {
        return -1;
    }
    for (const auto& m : *reply.data) {
        if (m.clientMessageId == QStringLiteral("call:%1:ended").arg(callId)) {
            const auto match = QRegularExpression(QStringLiteral("(\\d\\d):(\\d\\d)")).match(m.content);
            return match.hasMatch() ? match.captured(1).toInt() * 60 + match.captured(2).toInt() : -1;
        }
    }
    return -1;
}

// The same in the peer's copy.
int peerEndedSeconds(PeerProcess& peer, const QString& chatId, const QString& callId) {
    const QJsonObject reply =
        peer.call(QStringLiteral("storage.getMessages"), QJsonObject{{"chat_id", chatId}, {"limit", 50}});
    for (const auto& v : reply.value(QStringLiteral("data")).toArray()) {
        const QJsonObject m = v.toObject();
        if (m.value(QStringLiteral("client_message_id")).toString() ==
            QStringLiteral("call:%1:ended").arg(callId)) {
            const auto content = m.value(QStringLiteral("content")).toString();
            const auto match = QRegularExpression(QStringLiteral("(\\d\\d):(\\d\\d)")).match(content);
            return match.hasMatch() ? match.captured(1).toInt() * 60 + match.captured(2).toInt() : -1;
        }
    }
    return -1;
}

void tap(QWidget* w) {
    QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
    QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
}

class CallFlowsTest : public RealCoreShellTest {
protected:
    void SetUp() override {
        // Before the peer starts: it inherits them.
        qputenv("CORVANE_CALL_TEST_DEVICES", "1");
        qputenv("CORVANE_ICE_LOCAL_ADDRESSES", "127.0.0.1");
        RealCoreShellTest::SetUp();
        if (!ensureGstreamer()) {
            GTEST_SKIP() << "GStreamer cannot start";
        }
    }
    void TearDown() override {
        if (media) {
            CallService::instance().hangUp();
            EXPECT_TRUE(media->waitForIdle(20'000)) << "the devices were not released";
        }
        RealCoreShellTest::TearDown();
        CallService::setInstance(nullptr);
    }

    // A new peer process that is the client's friend.
    std::unique_ptr<PeerProcess> newFriend(const QString& name) {
        auto p = std::make_unique<PeerProcess>(dir.path() + QStringLiteral("/") + name, name);
        if (!p->ready() || !p->requestFriend(me) ||
            !testing_support::await(CoreApi::Http::acceptFriend(p->userId())).ok()) {
            return nullptr;
        }
        return p;
    }

    // Registers the client, makes the peer a friend and starts the client's call service on the
    // real media, with the banner over the window. `silenceMs`: how long a call may go without media;
    // `devices`: the client's (test devices unless given).
    void befriend(int silenceMs = 10'000, std::shared_ptr<CallDevices> devices = nullptr) {
        ASSERT_NE(registerThroughTheScreens(QStringLiteral("Robin")), nullptr);
        me = CurrentUser::get().userId;
        peer = newFriend(QStringLiteral("Sam"));
        ASSERT_NE(peer, nullptr);
        if (!devices) {
            devices = std::make_shared<TestCallDevices>(1);
        }
        auto m = std::make_unique<GstCallMedia>(std::move(devices), calls::LocalAddresses::parse("127.0.0.1"),
                                                silenceMs);
        media = m.get();
        CallService::setInstance(std::make_unique<CallService>(
            CallBackend::fromCore(), std::move(m), calls::CallTimings{60'000, 30'000, silenceMs, 20'000}));
        installCallServices();
        installIncomingCallOverlay(&window);
        testing_support::await(CallService::instance().init());
    }

    // A button of the call screen, once it shows.
    AnimatedPressButton* callButton(const QString& name) {
        AnimatedPressButton* found = nullptr;
        spinUntil([&] {
            if (!callPage) {
                callPage = window.findChild<QWidget*>(QStringLiteral("callPage"));
            }
            found = callPage ? callPage->findChild<AnimatedPressButton*>(name) : nullptr;
            return found != nullptr && found->isVisible();
        });
        return found;
    }

    // The peer places a voice call; it rings on the banner, whose tap opens the call screen with its
    // accept button.
    void openThePeersCallFromItsBanner(AnimatedPressButton*& accept) {
        const QJsonObject placed =
            peer->callCommand({{"cmd", "callPlace"}, {"peer", me}, {"media", "audio"}});
        ASSERT_TRUE(placed.value("result").isNull()) << QJsonDocument(placed).toJson().toStdString();
        auto* overlay = window.findChild<QWidget*>(QStringLiteral("incomingCallOverlay"));
        ASSERT_NE(overlay, nullptr);
        ASSERT_TRUE(spinUntil([&] { return overlay->isVisible(); }, 20'000)) << "the banner never showed";
        EXPECT_EQ(CallService::instance().state(), calls::CallState::incoming);
        auto* banner = overlay->findChild<QWidget*>(QStringLiteral("incomingCallBanner"));
        ASSERT_NE(banner, nullptr);
        // Its left part: the right end holds the decline button.
        QTest::mousePress(banner, Qt::LeftButton, {}, QPoint(banner->width() / 4, banner->height() / 2));
        QTest::mouseRelease(banner, Qt::LeftButton, {}, QPoint(banner->width() / 4, banner->height() / 2));
        accept = callButton(QStringLiteral("callAccept"));
        ASSERT_NE(accept, nullptr) << "the banner did not open the call screen";
    }

    // The client places a call from its call screen; the peer answers by itself. Both connected,
    // the far side's voice arriving on both.
    void placeAndConnect(bool video) {
        ASSERT_TRUE(peer->callCommand({{"cmd", "callAutoAnswer"}, {"on", true}}).contains("state"));
        QWidget* page =
            ShellServices::current().callPage(peer->userId(), QStringLiteral("Sam"), video, false, false);
        ASSERT_NE(page, nullptr);
        callPage = page;
        navigator->push(page);
        auto& service = CallService::instance();
        ASSERT_TRUE(spinUntil([&] { return service.state() == calls::CallState::connected; }, 30'000))
            << calls::callStateName(service.state());
        const QJsonObject far = peer->callCommand(
            {{"cmd", "callWait"}, {"state", "connected"}, {"min_audio_packets", 20}}, 30'000);
        ASSERT_FALSE(far.contains("error")) << QJsonDocument(far).toJson().toStdString();
        EXPECT_EQ(far.value("media_type").toString(), video ? "video" : "audio");
        callId = far.value("call_id").toString();
        EXPECT_EQ(service.callId().value_or(QString()), callId);
        ASSERT_TRUE(spinUntil(
            [&] {
                const auto engine = media->engine();
                return engine && engine->stats().audioPackets > 20 && engine->stats().remoteAudioLevel > 0.05;
            },
            20'000))
            << "the peer's voice did not reach the client";
        EXPECT_GT(peer->callCommand({{"cmd", "callStats"}}).value("audio_level").toDouble(), 0.05)
            << "the client's voice did not reach the peer";
    }

    // The client hangs up on its call screen after at least two seconds; both end and both chats
    // log one "ended" of those seconds.
    void hangUpAfterTwoSeconds() {
        auto& service = CallService::instance();
        spinUntil([&] { return service.connectedSeconds().value_or(0) >= 2; }, 5'000);
        AnimatedPressButton* hangUp = callButton(QStringLiteral("callHangUp"));
        ASSERT_NE(hangUp, nullptr);
        tap(hangUp);
        ASSERT_TRUE(spinUntil([&] { return service.state() == calls::CallState::idle; }, 10'000));
        const QJsonObject far = peer->callCommand({{"cmd", "callWait"}, {"state", "idle"}}, 20'000);
        EXPECT_FALSE(far.contains("error")) << "the peer's call did not end";
        EXPECT_TRUE(media->waitForIdle(20'000)) << "the devices were not released";
        ASSERT_TRUE(spinUntil([&] { return endedSeconds(peer->userId(), callId) >= 0; }, 10'000));
        EXPECT_GE(endedSeconds(peer->userId(), callId), 2);
        int theirs = -1;
        spinUntil([&] { return (theirs = peerEndedSeconds(*peer, me, callId)) >= 0; }, 10'000);
        EXPECT_GE(theirs, 2) << "the peer's chat has no ended entry";
    }

    // The machine's own devices, as a client started without CORVANE_CALL_TEST_DEVICES has them;
    // nothing (the test skips) where the machine has a sound card or a sound server, since the call
    // would then go ahead.
    std::shared_ptr<CallDevices> machineWithoutSound() {
        QFile cards(QStringLiteral("/proc/asound/cards"));
        const bool noCards = !cards.open(QIODevice::ReadOnly) || cards.readAll().contains("no soundcards");
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const bool noServer =
            runtime.isEmpty() || (!QFile::exists(runtime + QStringLiteral("/pulse/native")) &&
                                  !QFile::exists(runtime + QStringLiteral("/pipewire-0")));
        if (!noCards || !noServer) {
            return nullptr;
        }
        qunsetenv("CORVANE_CALL_TEST_DEVICES");
        std::shared_ptr<CallDevices> devices = CallDevices::fromEnvironment();
        qputenv("CORVANE_CALL_TEST_DEVICES", "1");
        return devices;
    }

    // The error capsule the window shows once it shows `text`; null after the wait.
    TopCapsule* capsuleSaying(const QString& text) {
        TopCapsule* found = nullptr;
        spinUntil([&] {
            for (TopCapsule* c : window.findChildren<TopCapsule*>()) {
                if (c->isVisibleTo(&window) && c->message() == text) {
                    found = c;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // The client's chat with the peer holds no call of any kind.
    bool chatHoldsNoCall() {
        const auto reply = CoreApi::Storage::getMessages(peer->userId());
        for (const auto& m : reply.data.value_or(QList<Message>())) {
            if (m.clientMessageId.startsWith(QStringLiteral("call:"))) {
                return false;
            }
        }
        return reply.ok();
    }

    GstCallMedia* media = nullptr;
    QPointer<QWidget> callPage;
    std::unique_ptr<PeerProcess> peer;
    QString me;
    QString callId;
};

TEST_F(CallFlowsTest, AVoiceCallPlacedOnTheCallScreenCarriesVoiceBothWaysAndEndsOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(befriend());
    placeAndConnect(false);
    hangUpAfterTwoSeconds();
}

TEST_F(CallFlowsTest, AVideoCallShowsMovingPicturesOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(befriend());
    placeAndConnect(true);
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto engine = media->engine();
            return engine && engine->stats().nonUniformRemoteFrames > 5;
        },
        20'000))
        << "no moving picture reached the client";
    QJsonObject far;
    spinUntil(
        [&] {
            far = peer->callCommand({{"cmd", "callStats"}});
            return far.value("non_uniform_frames").toInt() > 5;
        },
        20'000);
    EXPECT_GT(far.value("non_uniform_frames").toInt(), 5) << "no moving picture reached the peer";
    hangUpAfterTwoSeconds();
}

TEST_F(CallFlowsTest, ThePeersCallRingsOnTheBannerAndIsAnsweredOnTheCallScreen) {
    ASSERT_NO_FATAL_FAILURE(befriend());
    AnimatedPressButton* accept = nullptr;
    ASSERT_NO_FATAL_FAILURE(openThePeersCallFromItsBanner(accept));
    tap(accept);
    ASSERT_TRUE(
        spinUntil([&] { return CallService::instance().state() == calls::CallState::connected; }, 20'000));
    const QJsonObject far =
        peer->callCommand({{"cmd", "callWait"}, {"state", "connected"}, {"min_audio_packets", 20}}, 30'000);
    ASSERT_FALSE(far.contains("error")) << QJsonDocument(far).toJson().toStdString();
    callId = far.value("call_id").toString();
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto engine = media->engine();
            return engine && engine->stats().remoteAudioLevel > 0.05;
        },
        20'000));

    // Escape leaves the answered call's screen and the call goes on with the peer; its bar shows and
    // opens the screen again.
    auto* bar = new ActiveCallBar(navigator->pageAt(0));
    QTest::keyClick(callPage, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return callPage.isNull(); }, 5'000))
        << "Escape did not leave the call screen";
    EXPECT_EQ(CallService::instance().state(), calls::CallState::connected);
    EXPECT_FALSE(peer->callCommand({{"cmd", "callWait"}, {"state", "connected"}}, 5'000).contains("error"))
        << "leaving the screen ended the peer's call";
    ASSERT_TRUE(spinUntil([&] { return bar->isVisibleTo(navigator->pageAt(0)); }, 5'000));
    tap(bar);
    ASSERT_NE(callButton(QStringLiteral("callHangUp")), nullptr) << "the bar did not open the call again";
    hangUpAfterTwoSeconds();
}

TEST_F(CallFlowsTest, APeerThatDiesMidCallEndsTheCallWithinTheSilenceWindow) {
    ASSERT_NO_FATAL_FAILURE(befriend(2'000));
    placeAndConnect(false);
    peer->kill();
    auto& service = CallService::instance();
    ASSERT_TRUE(spinUntil([&] { return service.state() == calls::CallState::idle; }, 20'000))
        << "the call outlived its peer";
    EXPECT_TRUE(media->waitForIdle(20'000)) << "the devices were not released";
    ASSERT_TRUE(spinUntil([&] { return endedSeconds(peer->userId(), callId) >= 0; }, 10'000))
        << "no ended entry in the client's chat";
}

TEST_F(CallFlowsTest, ASecondCallerHearsBusyWhileACallIsUp) {
    ASSERT_NO_FATAL_FAILURE(befriend());
    placeAndConnect(false);
    auto second = newFriend(QStringLiteral("Kim"));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->callCommand({{"cmd", "callPlace"}, {"peer", me}, {"media", "audio"}})
                    .value("result")
                    .isNull());
    const QJsonObject theirs = second->callCommand({{"cmd", "callWait"}, {"state", "idle"}}, 20'000);
    EXPECT_FALSE(theirs.contains("error")) << "the second call was not turned away";
    EXPECT_EQ(theirs.value("refused").toString(), "busy");
    EXPECT_EQ(CallService::instance().state(), calls::CallState::connected) << "the first call was disturbed";
    EXPECT_EQ(CallService::instance().callId().value_or(QString()), callId);
    hangUpAfterTwoSeconds();
}

// The ring's one heavy haptic impact follows the account's call-vibration switch, read when the call
// starts ringing; the ring rings either way.
TEST_F(CallFlowsTest, TheRingVibratesOnceOnlyWhileCallVibrationIsOn) {
    ASSERT_NO_FATAL_FAILURE(befriend());
    RecordingHaptics haptics;
    Haptics::setCurrent(&haptics);
    const std::unique_ptr<void, void (*)(void*)> restore(&haptics,
                                                         [](void*) { Haptics::setCurrent(nullptr); });
    const auto heavyImpacts = [&] {
        return std::count(haptics.requests().begin(), haptics.requests().end(), HapticImpact::Heavy);
    };
    auto* overlay = window.findChild<QWidget*>(QStringLiteral("incomingCallOverlay"));
    ASSERT_NE(overlay, nullptr);
    auto& service = CallService::instance();
    for (const bool vibrate : {false, true}) {
        SCOPED_TRACE(vibrate ? "vibration on" : "vibration off");
        ASSERT_TRUE(testing_support::await(setCallVibration(vibrate)).ok());
        haptics.clear();
        ASSERT_TRUE(peer->callCommand({{"cmd", "callPlace"}, {"peer", me}, {"media", "audio"}})
                        .value("result")
                        .isNull());
        ASSERT_TRUE(spinUntil([&] { return overlay->isVisible(); }, 20'000)) << "the banner never showed";
        ASSERT_EQ(service.state(), calls::CallState::incoming);
        EXPECT_EQ(heavyImpacts(), vibrate ? 1 : 0);
        service.rejectCall();
        ASSERT_TRUE(spinUntil([&] { return service.state() == calls::CallState::idle; }, 10'000));
        EXPECT_FALSE(peer->callCommand({{"cmd", "callWait"}, {"state", "idle"}}, 20'000).contains("error"));
        EXPECT_EQ(heavyImpacts(), vibrate ? 1 : 0) << "the impact repeated while the call rang";
    }
}

// Started without test devices on a machine with no sound device (the client's own, as it would run
// here), a voice call placed on the call screen cannot open the microphone: the screen closes at once
// saying so, the peer never rings, and the chat holds no call.
TEST_F(CallFlowsTest, AVoiceCallWithNoSoundDeviceSaysSoAndNeverRingsThePeer) {
    auto devices = machineWithoutSound();
    if (!devices) {
        GTEST_SKIP() << "this machine has a sound device: the call would go ahead";
    }
    ASSERT_NO_FATAL_FAILURE(befriend(10'000, devices));
    QWidget* page =
        ShellServices::current().callPage(peer->userId(), QStringLiteral("Sam"), false, false, false);
    callPage = page;
    navigator->push(page);
    EXPECT_NE(capsuleSaying(QStringLiteral("No microphone found")), nullptr) << "nothing said why";
    ASSERT_TRUE(spinUntil([&] { return callPage.isNull() && navigator->depth() == 1; }, 10'000))
        << "the call screen stayed";
    EXPECT_EQ(CallService::instance().state(), calls::CallState::idle);
    EXPECT_TRUE(media->waitForIdle(20'000)) << "the devices were not released";

    // A message sent after it reaches the peer after anything the call would have sent.
    CoreApi::Net::TextMessage after;
    after.chatId = peer->userId();
    after.chatType = QStringLiteral("P");
    after.text = QStringLiteral("after the call");
    ASSERT_TRUE(testing_support::await(CoreApi::Net::sendPlainTextChat(after)).ok());
    ASSERT_FALSE(peer->waitEvent(QStringLiteral("chatMessageNew"), after.text, 20'000).isEmpty());
    const QStringList heard = peer->takeEvents();
    EXPECT_FALSE(heard.contains(QStringLiteral("callIncoming"))) << "the peer rang";
    EXPECT_FALSE(heard.contains(QStringLiteral("callHangup")));
    EXPECT_TRUE(chatHoldsNoCall());
}

// The same machine answering the peer's call: the accept cannot open the microphone, the user is told
// at once, and the caller hears the call declined instead of ringing on for the ringing window.
TEST_F(CallFlowsTest, AnAnswerWithNoSoundDeviceSaysSoAndTheCallerHearsItDeclined) {
    auto devices = machineWithoutSound();
    if (!devices) {
        GTEST_SKIP() << "this machine has a sound device: the call would go ahead";
    }
    ASSERT_NO_FATAL_FAILURE(befriend(10'000, devices));
    AnimatedPressButton* accept = nullptr;
    ASSERT_NO_FATAL_FAILURE(openThePeersCallFromItsBanner(accept));
    callId = CallService::instance().callId().value_or(QString());
    tap(accept);
    EXPECT_NE(capsuleSaying(QStringLiteral("No microphone found")), nullptr) << "nothing said why";
    ASSERT_TRUE(spinUntil([&] { return callPage.isNull(); }, 10'000)) << "the call screen rang on";
    EXPECT_EQ(CallService::instance().state(), calls::CallState::idle);
    const QJsonObject far = peer->callCommand({{"cmd", "callWait"}, {"state", "idle"}}, 20'000);
    EXPECT_FALSE(far.contains("error")) << "the caller's call did not end";
    // Both chats say the call was declined.
    const auto declinedIn = [&](const QJsonArray& messages) {
        for (const auto& v : messages) {
            if (v.toObject().value("client_message_id").toString() ==
                QStringLiteral("call:%1:declined").arg(callId)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(spinUntil(
        [&] {
            return declinedIn(
                peer->call(QStringLiteral("storage.getMessages"), QJsonObject{{"chat_id", me}, {"limit", 50}})
                    .value("data")
                    .toArray());
        },
        10'000))
        << "the caller's chat does not say it was declined";
    EXPECT_TRUE(media->waitForIdle(20'000)) << "the devices were not released";
}

}  // namespace
