#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonObject>

#include <qcoro/qcorotask.h>

#include <algorithm>

#include "await_task.h"
#include "common/event_bus.h"
#include "common/global_event.h"
#include "fake_call_core.h"
#include "fake_call_media.h"
#include "services/calls/call_service.h"
#include "services/calls/ice_servers.h"
#include "services/calls/lazy_call_media.h"

namespace {

using calls_testing::FakeCore;
using calls_testing::kId;
using calls_testing::kOther;

GlobalEvent event(GlobalEventType type, QJsonObject map) {
    return {type, QVariant::fromValue(map)};
}

class CallServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto m = std::make_unique<FakeCallMedia>();
        media = m.get();
        service = std::make_unique<CallService>(core.backend(), std::move(m),
                                                calls::CallTimings{400, 200, 100, 300});
        service->addListener([this] { seen.append(calls::callStateName(service->state())); });
    }
    void waitUntil(const std::function<bool()>& done) {
        ASSERT_TRUE(testing_support::spinUntil(done, 5000)) << "gave up waiting";
    }
    std::optional<QString> place(const QString& media = "video") {
        return QCoro::waitFor(service->startCall("bob", media));
    }

    FakeCore core;
    FakeCallMedia* media = nullptr;
    std::unique_ptr<CallService> service;
    QStringList seen;
};

TEST_F(CallServiceTest, APlacedCallConnectsAndEndsWithItsDuration) {
    EXPECT_EQ(place(), std::nullopt);
    EXPECT_EQ(service->state(), calls::CallState::outgoing);
    EXPECT_EQ(service->shownName(), "Bob");
    EXPECT_EQ(core.sent, (QStringList{"signal offer bob video offer-sdp", "log started bob video 0"}));
    core.now = 1'000;
    service->onGlobalEvent(event(GlobalEventType::callAccepted, {{"call_id", kId}, {"payload", "answer"}}));
    EXPECT_EQ(service->state(), calls::CallState::connected);
    core.now = 1'000 + 125'900;
    EXPECT_EQ(service->connectedSeconds(), 125);
    service->hangUp();
    EXPECT_EQ(core.sent.mid(2), (QStringList{"log ended bob video 125", "signal hangup bob video "}));
    EXPECT_EQ(service->state(), calls::CallState::idle);
    EXPECT_EQ(seen.last(), "CallState.idle");
    EXPECT_TRUE(media->log.contains("remote:1:answer"));
    EXPECT_TRUE(media->log.last().startsWith("teardown:"));
}

TEST_F(CallServiceTest, ANonFriendIsRefusedBeforeAnythingIsSignalled) {
    for (const calls::RelationshipReply reply :
         {calls::RelationshipReply{0, 2, true}, {-1, std::nullopt, true}}) {
        seen.clear();
        core.relationship = reply;
        EXPECT_EQ(place(), "not_friend");
        EXPECT_EQ(seen, (QStringList{"CallState.outgoing", "CallState.idle"}));
        EXPECT_TRUE(core.sent.isEmpty());
    }
    core.relationship = {0, std::nullopt, false};
    EXPECT_EQ(place(), "error") << "an unreadable reply fails the call, which stays until hung up";
    EXPECT_EQ(service->state(), calls::CallState::outgoing);
    service->hangUp();
    EXPECT_TRUE(core.sent.isEmpty()) << "no offer went out, so nothing is logged or ended";
}

TEST_F(CallServiceTest, MediaOpenedAfterTheCallEndedIsClosedAndNothingIsSent) {
    media->hook = [this](const char* step) {
        if (std::string(step) == "open") {
            service->onGlobalEvent(event(GlobalEventType::callHangup, {{"call_id", kId}}));
        }
    };
    EXPECT_EQ(place(), std::nullopt);
    EXPECT_EQ(service->state(), calls::CallState::idle);
    EXPECT_TRUE(core.sent.isEmpty());
    EXPECT_FALSE(media->log.contains("offer:1"));
    EXPECT_EQ(media->log.count("teardown:1"), 2) << "the clean-up and the late completion both close it";
}

TEST_F(CallServiceTest, NoCameraMakesTheCallAVoiceCallInLaterSignalsAndLogs) {
    media->cameras = 0;
    EXPECT_EQ(place("video"), std::nullopt);
    EXPECT_EQ(service->mediaType(), "audio");
    EXPECT_EQ(core.sent, (QStringList{"signal offer bob audio offer-sdp", "log started bob audio 0"}));
}

TEST_F(CallServiceTest, ARingingCallIsAnsweredAndASecondCallerGetsBusy) {
    service->onGlobalEvent(event(GlobalEventType::callIncoming,
                                 {{"call_id", kId}, {"caller_id", "carol"}, {"payload", "offer"}}));
    EXPECT_EQ(service->state(), calls::CallState::incoming);
    EXPECT_TRUE(service->showIncomingBanner());
    EXPECT_EQ(service->mediaType(), "audio") << "no media type rings as a voice call";
    EXPECT_EQ(core.notified, QStringList{"carol carol audio"});
    waitUntil([this] { return media->log.contains("remote:1:offer"); });
    // The same offer again is not a second caller.
    service->onGlobalEvent(event(GlobalEventType::callIncoming, {{"call_id", kId}, {"caller_id", "carol"}}));
    EXPECT_TRUE(core.sent.isEmpty());
    core.now = 50;
    QCoro::waitFor(service->acceptCall());
    EXPECT_EQ(service->state(), calls::CallState::connected);
    EXPECT_EQ(core.sent, QStringList{"signal answer carol audio answer-sdp"});
    service->onGlobalEvent(event(GlobalEventType::callIncoming,
                                 {{"call_id", kOther}, {"caller_id", "dan"}, {"media_type", "video"}}));
    EXPECT_EQ(core.sent.mid(1), (QStringList{"busy B dan", "log busy dan video"}));
    EXPECT_EQ(core.notified.size(), 1) << "a caller turned away busy does not ring";
    EXPECT_EQ(service->state(), calls::CallState::connected);
    // A foreign call's end does not touch this one.
    service->onGlobalEvent(event(GlobalEventType::callHangup, {{"call_id", kOther}}));
    EXPECT_EQ(service->state(), calls::CallState::connected);
}

TEST_F(CallServiceTest, TimersEndCallsNobodyAnswers) {
    service->onGlobalEvent(event(GlobalEventType::callIncoming, {{"call_id", kId}, {"caller_id", "carol"}}));
    waitUntil([this] { return service->state() == calls::CallState::idle; });
    EXPECT_EQ(core.sent, (QStringList{"log declined carol audio 0", "signal reject carol audio "}));
    core.sent.clear();
    EXPECT_EQ(place("audio"), std::nullopt);
    waitUntil([this] { return service->state() == calls::CallState::idle; });
    EXPECT_EQ(core.sent.mid(2), (QStringList{"log ended bob audio 0", "signal hangup bob audio "}));
}

TEST_F(CallServiceTest, InitTwiceListensOnce) {
    QCoro::waitFor(service->init());
    QCoro::waitFor(service->init());
    emitGlobalEvent(GlobalEventType::callIncoming,
                    QVariant::fromValue(QJsonObject{{"call_id", kId}, {"caller_id", "carol"}}));
    waitUntil([this] { return service->state() == calls::CallState::incoming; });
    // A candidate is added each time it is delivered: a second subscription would add it twice.
    emitGlobalEvent(GlobalEventType::callICE,
                    QVariant::fromValue(QJsonObject{{"call_id", kId}, {"payload", "cand-1"}}));
    waitUntil([this] { return media->log.contains("candidate:1:cand-1"); });
    QCoreApplication::processEvents();
    EXPECT_EQ(media->log.count("candidate:1:cand-1"), 1) << "the event was delivered twice";
    EXPECT_EQ(core.notified.size(), 1);
    EXPECT_TRUE(core.sent.isEmpty());
}

TEST_F(CallServiceTest, FlagsAndBannerFollowTheCall) {
    service->toggleMute();
    service->toggleCamera();
    EXPECT_TRUE(media->muted) << "a flag flipped before the media open applies to them";
    EXPECT_TRUE(media->cameraOff);
    service->minimizeIncomingCall();
    EXPECT_FALSE(service->showIncomingBanner()) << "only while ringing";
    service->setCallPageOpen(true);
    service->onGlobalEvent(event(GlobalEventType::callHangup, {}));
    EXPECT_FALSE(service->isMuted());
    EXPECT_FALSE(media->muted);
    EXPECT_TRUE(service->isCallPageOpen()) << "the clean-up keeps the page's own flag";
}

// Building the real media starts GStreamer: the service is made at start-up, the media by the first
// call, and what was asked of them before holds once they exist.
TEST(LazyCallMedia, BuiltByTheFirstCallWithWhatWasAskedBefore) {
    FakeCore core;
    int builds = 0;
    FakeCallMedia* built = nullptr;
    auto lazy = std::make_unique<LazyCallMedia>([&]() -> std::unique_ptr<CallMedia> {
        ++builds;
        auto m = std::make_unique<FakeCallMedia>();
        built = m.get();
        return m;
    });
    LazyCallMedia* media = lazy.get();
    CallService service(core.backend(), std::move(lazy), calls::CallTimings{400, 200, 100, 300});
    service.toggleMute();
    service.onGlobalEvent(event(GlobalEventType::callHangup, {}));
    service.toggleMute();
    media->teardown(7);
    EXPECT_EQ(builds, 0) << "flags and clean-ups need no media";
    EXPECT_FALSE(media->isBuilt());

    EXPECT_EQ(QCoro::waitFor(service.startCall("bob", "video")), std::nullopt);
    ASSERT_EQ(builds, 1);
    EXPECT_TRUE(built->muted);
    EXPECT_TRUE(built->log.contains("teardown:7")) << "a generation closed before stays closed";
    const auto logged = [&](const QString& prefix) {
        return std::any_of(built->log.cbegin(), built->log.cend(),
                           [&](const QString& entry) { return entry.startsWith(prefix); });
    };
    EXPECT_TRUE(logged("offer:"));
    EXPECT_EQ(core.sent.first(), "signal offer bob video offer-sdp");
    service.onGlobalEvent(event(GlobalEventType::callAccepted, {{"call_id", kId}, {"payload", "answer"}}));
    EXPECT_TRUE(logged("remote:")) << "later calls reach the same media";
    service.hangUp();
    EXPECT_EQ(builds, 1);
}

// A factory without an engine gives media that make every call fail, as they did when built at once.
TEST(LazyCallMedia, WithoutAnEngineACallFailsAndNothingIsSignalled) {
    FakeCore core;
    CallService service(core.backend(), std::make_unique<LazyCallMedia>(nullptr),
                        calls::CallTimings{400, 200, 100, 300});
    EXPECT_EQ(QCoro::waitFor(service.startCall("bob", "audio")), "error");
    for (const QString& sent : core.sent) {
        EXPECT_FALSE(sent.startsWith("signal offer")) << sent.toStdString();
    }
    EXPECT_EQ(service.cameraCount(), 0);
}

TEST(IceServers, OnlyTheRelaysStunAndTurnServersAreKept) {
    const auto config = QJsonObject{
        {"ice_servers", QJsonArray{QJsonObject{{"urls", "stun:relay.local:3478"}},
                                   QJsonObject{{"urls", QJsonArray{"turn:relay.local", "http://x"}},
                                               {"username", "u"},
                                               {"credential", "c"}},
                                   QJsonObject{{"urls", "javascript:x"}}, "stun:bare-string"}}};
    const auto servers = iceServersFromConfig(config);
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(servers[0].toObject()["urls"].toArray(), QJsonArray{"stun:relay.local:3478"});
    EXPECT_EQ(servers[1].toObject()["urls"].toArray(), QJsonArray{"turn:relay.local"});
    EXPECT_TRUE(iceServersFromConfig({}).isEmpty()) << "no server unless the relay names one";
}

}  // namespace
