/*
 * Tests the call service against a fake core and fake media. Each test builds a service whose
 * backend records what it sends and whose media log what they are asked. It then feeds the service
 * global events such as incoming, accepted and hangup, and checks the states it passes through,
 * the failures it reports, and the signals and logs it sends. The fixture records every state
 * change, failure and voice fallback in `seen`, in order. Further tests cover media built lazily
 * by the first call, the choice of ICE servers from the relay's configuration, and the reordering
 * of STUN servers that gave no reflexive candidate.
 */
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

// Wraps a JSON object as the payload of a global event, in the form onGlobalEvent reads it.
GlobalEvent event(GlobalEventType type, QJsonObject map) {
    return {type, QVariant::fromValue(map)};
}

class CallServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service owns the media. The fixture keeps only a raw pointer to them, which stays
        // valid until SetUp runs again and builds a new service.
        auto m = std::make_unique<FakeCallMedia>();
        media = m.get();
        service = std::make_unique<CallService>(core.backend(), std::move(m),
                                                calls::CallTimings{400, 200, 100, 300});
        // Each notification records the state name at that moment, so `seen` becomes the sequence
        // of states.
        service->addListener([this] { seen.append(calls::callStateName(service->state())); });
        QObject::connect(service.get(), &CallService::callFailed,
                         [this](const QString& reason, const QString& why) {
                             seen.append(QStringLiteral("failed %1: %2").arg(reason, why));
                         });
        QObject::connect(service.get(), &CallService::fellBackToVoice,
                         [this] { seen.append(QStringLiteral("voice only")); });
    }
    void ring() {
        // An incoming offer from carol with call id kId and no media type.
        service->onGlobalEvent(event(GlobalEventType::callIncoming,
                                     {{"call_id", kId}, {"caller_id", "carol"}, {"payload", "offer"}}));
    }
    void waitUntil(const std::function<bool()>& done) {
        ASSERT_TRUE(testing_support::spinUntil(done, 5000)) << "gave up waiting";
    }
    // startCall answers nullopt when the call is placed, or a reason such as not_friend.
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
    // Placing sends the offer and logs the start with 0 seconds before any answer arrives.
    EXPECT_EQ(core.sent, (QStringList{"signal offer bob video offer-sdp", "log started bob video 0"}));
    core.now = 1'000;
    service->onGlobalEvent(event(GlobalEventType::callAccepted, {{"call_id", kId}, {"payload", "answer"}}));
    EXPECT_EQ(service->state(), calls::CallState::connected);
    // The call connected at 1000 ms and the clock now reads 126900 ms. The 125900 ms between them
    // counts as 125 whole seconds, both here and in the ended log.
    core.now = 1'000 + 125'900;
    EXPECT_EQ(service->connectedSeconds(), 125);
    service->hangUp();
    // The first two lines are the offer and the started log.
    EXPECT_EQ(core.sent.mid(2), (QStringList{"log ended bob video 125", "signal hangup bob video "}));
    EXPECT_EQ(service->state(), calls::CallState::idle);
    EXPECT_EQ(seen.last(), "CallState.idle");
    // remote:1:answer means the far side's answer was set on generation 1, the only peer
    // connection made.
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
}

// Every road on which a placed call cannot begin tells why, once and before the call ends, and ends it
// at once: no hang-up is waited for, and no offer reaches the peer.
TEST_F(CallServiceTest, APlacedCallThatCannotBeginSaysWhyAndEnds) {
    // arrange sets up the fault, failure is the line expected in `seen` between the two states,
    // and sent is what the core should have sent.
    struct Road {
        const char* name;
        std::function<void()> arrange;
        QString failure;
        QStringList sent;
    };
    const QStringList nothing;
    const QStringList refusedOffer{"signal offer bob audio offer-sdp", "log started bob audio 0"};
    // Builds an arrange step that makes the fake media throw `why` at `step`.
    const auto failAt = [this](const char* step, const char* why) {
        return [this, step, why] {
            media->failAt = step;
            media->failure = why;
        };
    };
    const std::vector<Road> roads = {
        {"unreadable friendship",
         [this] {
             // Reported as friendship_unchecked with no detail text.
             core.relationship = {0, std::nullopt, false};
         },
         "failed friendship_unchecked: ", nothing},
        {"no microphone", [this] { media->microphoneFails = true; },
         "failed no_microphone: the microphone cannot be opened", nothing},
        {"no engine", failAt("peer", "webrtcbin is missing"), "failed could_not_start: webrtcbin is missing",
         nothing},
        {"no offer", failAt("offer", "the offer could not be made"),
         "failed could_not_start: the offer could not be made", nothing},
        {"the pipeline fails while the offer is made",
         [this] {
             // While the offer is being made, the media report the current generation's connection
             // as lost, as a failing pipeline would.
             media->hook = [this](const char* step) {
                 if (std::string(step) == "offer") {
                     emit media->connectionLost(media->current,
                                                "the media pipeline failed: Could not open device.");
                 }
             };
         },
         "failed could_not_start: the media pipeline failed: Could not open device.", nothing},
        {"the core refuses the offer", [this] { core.offerRefusal = "the call belongs to another party"; },
         "failed could_not_start: the call belongs to another party", refusedOffer},
        {"no engine on this machine",
         [this, failAt] {
             failAt("peer", "call media are not available")();
             // The unavailable flag makes the peer step throw CallMediaUnavailableError, which is
             // reported as media_unavailable and not as could_not_start.
             media->unavailable = true;
         },
         "failed media_unavailable: call media are not available", nothing},
        {"the far side's answer is refused",
         [this] {
             // The far side's description is refused during the offer. The failure carries no
             // detail text.
             media->hook = [this](const char* step) {
                 if (std::string(step) == "offer") {
                     emit media->remoteDescriptionRefused(media->current, false);
                 }
             };
         },
         "failed remote_answer_refused: ", nothing},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // core is reset in place, and SetUp then builds new media and a new service, dropping the
        // previous ones.
        core = FakeCore();
        seen.clear();
        SetUp();
        road.arrange();
        place("audio");
        // Some failures, such as the core's queued refusal, land on a later event-loop turn, so
        // the test waits for idle.
        waitUntil([this] { return service->state() == calls::CallState::idle; });
        EXPECT_EQ(seen, (QStringList{"CallState.outgoing", road.failure, "CallState.idle"}));
        EXPECT_EQ(core.sent, road.sent);
        // Every road must close the media it opened.
        EXPECT_TRUE(media->log.last().startsWith("teardown:")) << media->log.join(' ').toStdString();
    }
}

// An answer that cannot be given tells why and declines at once: the caller hears it declined rather
// than ringing on into the ringing timer.
TEST_F(CallServiceTest, AnAnswerThatCannotBeGivenSaysWhyAndDeclines) {
    // Declining logs the call as declined with 0 seconds and signals a reject to the caller.
    const QStringList declined{"log declined carol audio 0", "signal reject carol audio "};
    media->microphoneFails = true;
    ring();
    // The ringing offer is set on generation 1 before the accept is tried, so the microphone
    // failure comes from accepting.
    waitUntil([this] { return media->log.contains("remote:1:offer"); });
    QCoro::waitFor(service->acceptCall());
    EXPECT_EQ(seen, (QStringList{"CallState.incoming",
                                 "failed no_microphone: the microphone cannot be opened", "CallState.idle"}));
    EXPECT_EQ(core.sent, declined);

    // The ringing call's peer connection could not be made: the accept says so.
    seen.clear();
    core.sent.clear();
    media->microphoneFails = false;
    media->failAt = "peer";
    media->failure = "call media are not available";
    ring();
    // One event-loop turn lets the ring's peer-connection set-up run and fail, and the call keeps
    // ringing afterwards.
    QCoreApplication::processEvents();
    EXPECT_EQ(service->state(), calls::CallState::incoming) << "it rings until answered";
    QCoro::waitFor(service->acceptCall());
    EXPECT_EQ(seen, (QStringList{"CallState.incoming", "failed could_not_start: call media are not available",
                                 "CallState.idle"}));
    EXPECT_EQ(core.sent, declined);
}

TEST_F(CallServiceTest, MediaOpenedAfterTheCallEndedIsClosedAndNothingIsSent) {
    // The remote hang-up arrives while local media are still opening, so the placed call ends
    // before any offer is made.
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
    // With no camera the media open as audio. The offer, the log and mediaType then say audio, and
    // fellBackToVoice is emitted once.
    media->cameras = 0;
    EXPECT_EQ(place("video"), std::nullopt);
    EXPECT_EQ(service->mediaType(), "audio");
    EXPECT_EQ(core.sent, (QStringList{"signal offer bob audio offer-sdp", "log started bob audio 0"}));
    EXPECT_EQ(seen.count("voice only"), 1) << "the user is told the video call goes on as a voice call";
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
    // A second caller with another id reaches a connected call. It gets a busy reply and a busy
    // log carrying its own media type, but no ring.
    service->onGlobalEvent(event(GlobalEventType::callIncoming,
                                 {{"call_id", kOther}, {"caller_id", "dan"}, {"media_type", "video"}}));
    EXPECT_EQ(core.sent.mid(1), (QStringList{"busy B dan", "log busy dan video"}));
    EXPECT_EQ(core.notified.size(), 1) << "a caller turned away busy does not ring";
    EXPECT_EQ(service->state(), calls::CallState::connected);
    // A foreign call's end does not touch this one.
    service->onGlobalEvent(event(GlobalEventType::callHangup, {{"call_id", kOther}}));
    EXPECT_EQ(service->state(), calls::CallState::connected);
}

// The fixture's short timings let the incoming call be declined and the placed call be hung up
// within the wait.
TEST_F(CallServiceTest, TimersEndCallsNobodyAnswers) {
    service->onGlobalEvent(event(GlobalEventType::callIncoming, {{"call_id", kId}, {"caller_id", "carol"}}));
    waitUntil([this] { return service->state() == calls::CallState::idle; });
    EXPECT_EQ(core.sent, (QStringList{"log declined carol audio 0", "signal reject carol audio "}));
    core.sent.clear();
    EXPECT_EQ(place("audio"), std::nullopt);
    waitUntil([this] { return service->state() == calls::CallState::idle; });
    // The duration is 0 because the placed call never connected.
    EXPECT_EQ(core.sent.mid(2), (QStringList{"log ended bob audio 0", "signal hangup bob audio "}));
}

// Two calls to init must still subscribe to the global events only once. The candidate count below
// would double otherwise.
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
    // One more turn gives a second delivery, if there were one, time to land before counting.
    QCoreApplication::processEvents();
    EXPECT_EQ(media->log.count("candidate:1:cand-1"), 1) << "the event was delivered twice";
    EXPECT_EQ(core.notified.size(), 1);
    EXPECT_TRUE(core.sent.isEmpty());
}

TEST_F(CallServiceTest, FlagsAndBannerFollowTheCall) {
    // These flags are toggled while idle, before any call, and reach the fake media at once.
    service->toggleMute();
    service->toggleCamera();
    EXPECT_TRUE(media->muted) << "a flag flipped before the media open applies to them";
    EXPECT_TRUE(media->cameraOff);
    service->minimizeIncomingCall();
    EXPECT_FALSE(service->showIncomingBanner()) << "only while ringing";
    service->setCallPageOpen(true);
    // A hangup event without a call id still runs the clean-up. That clears mute in the service
    // and the media but keeps the call page flag.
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
    // The factory counts its builds and keeps a pointer to the media it made.
    auto lazy = std::make_unique<LazyCallMedia>([&]() -> std::unique_ptr<CallMedia> {
        ++builds;
        auto m = std::make_unique<FakeCallMedia>();
        built = m.get();
        return m;
    });
    LazyCallMedia* media = lazy.get();
    CallService service(core.backend(), std::move(lazy), calls::CallTimings{400, 200, 100, 300});
    service.toggleMute();
    // Flags and clean-ups asked before any call, including a teardown of generation 7, are held
    // and replayed once the media are built.
    service.onGlobalEvent(event(GlobalEventType::callHangup, {}));
    service.toggleMute();
    media->teardown(7);
    EXPECT_EQ(builds, 0) << "flags and clean-ups need no media";
    EXPECT_FALSE(media->isBuilt());

    // The first call builds the media, exactly once.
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
    // A null factory stands for no engine. startCall answers error, no offer is signalled, and
    // cameraCount is 0.
    CallService service(core.backend(), std::make_unique<LazyCallMedia>(nullptr),
                        calls::CallTimings{400, 200, 100, 300});
    EXPECT_EQ(QCoro::waitFor(service.startCall("bob", "audio")), "error");
    for (const QString& sent : core.sent) {
        EXPECT_FALSE(sent.startsWith("signal offer")) << sent.toStdString();
    }
    EXPECT_EQ(service.cameraCount(), 0);
}

// Takes the first URL of each server entry, whether urls is a string or a list. An entry that is
// not an object gives an empty string.
QStringList urlsOf(const QJsonArray& servers) {
    QStringList out;
    for (const auto& s : servers) {
        const auto urls = s.toObject().value("urls");
        out << (urls.isArray() ? urls.toArray().first().toString() : urls.toString());
    }
    return out;
}

// A call starts from two public STUN servers, entries of "urls" alone; the relay's "ice_servers"
// replaces them (an empty list too), keeping only its STUN and TURN servers; the variable of the
// tests' environment turns the defaults off.
TEST(IceServers, TwoPublicStunServersUnlessTheRelayNamesItsOwnOrTheVariableTurnsThemOff) {
    // The relay's list mixes a STUN entry and a TURN entry with a javascript URL and a bare
    // string. Only the STUN and TURN entries survive, in their order.
    const QJsonArray relays{
        QJsonObject{{"urls", "stun:relay.local:3478"}},
        QJsonObject{
            {"urls", QJsonArray{"turn:relay.local", "http://x"}}, {"username", "u"}, {"credential", "c"}},
        QJsonObject{{"urls", "javascript:x"}}, "stun:bare-string"};
    const QStringList defaults{"stun:stun.l.google.com:19302", "stun:stun.cloudflare.com:3478"};
    struct Case {
        const char* name;
        QJsonObject config;
        bool variable;
        QStringList urls;
    };
    const std::vector<Case> cases = {
        {"no word from the relay", {}, false, defaults},
        {"a configuration without servers", {{"latest_version", "1.0"}}, false, defaults},
        {"servers that are not a list", {{"ice_servers", "stun:relay.local"}}, false, defaults},
        {"the relay's servers",
         {{"ice_servers", relays}},
         false,
         {"stun:relay.local:3478", "turn:relay.local"}},
        {"the relay's empty list", {{"ice_servers", QJsonArray()}}, false, {}},
        {"the variable, no word from the relay", {}, true, {}},
        {"the variable and the relay's servers",
         {{"ice_servers", relays}},
         true,
         {"stun:relay.local:3478", "turn:relay.local"}},
    };
    // The variable is saved before the cases and restored after them.
    const QByteArray before = qgetenv(kNoDefaultStunVariable);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // When off, the variable is set to 0 rather than unset, so a value of 0 must leave the
        // defaults on.
        qputenv(kNoDefaultStunVariable, c.variable ? "1" : "0");
        const auto servers = iceServersFromConfig(c.config);
        EXPECT_EQ(urlsOf(servers), c.urls);
        // The defaults carry the urls key alone.
        if (c.config.isEmpty() && !c.variable) {
            for (const auto& s : servers) {
                EXPECT_EQ(s.toObject().keys(), QStringList{"urls"});
            }
        }
        // The TURN entry, second in the result, keeps its username and credential.
        if (c.config.value("ice_servers").isArray() && !c.urls.isEmpty()) {
            EXPECT_EQ(servers[1].toObject()["username"], "u");
            EXPECT_EQ(servers[1].toObject()["credential"], "c");
        }
    }
    qputenv(kNoDefaultStunVariable, before);
}

// The engine asks the first STUN server of its list. One whose call gathered every candidate without a
// reflexive one goes behind the others for the next call; an unfinished gathering tells nothing; a
// server that answers again keeps its place.
TEST(IceServers, AStunServerThatGaveNothingStandsBehindTheOtherForTheNextCall) {
    // One TURN server, which the ordering never moves, and two STUN servers, the second written as
    // a list of URLs.
    const QJsonArray servers{QJsonObject{{"urls", "turn:relay.local"}},
                             QJsonObject{{"urls", "stun:a.example"}},
                             QJsonObject{{"urls", QJsonArray{"stun:b.example"}}}};
    // A call counts as answered when its gathered candidates include a typ srflx line such as
    // `reflexive`.
    const std::string host = "candidate:1 1 UDP 2015363327 192.168.1.2 40000 typ host";
    const std::string reflexive =
        "candidate:2 1 UDP 1679819007 203.0.113.9 40000 typ srflx raddr 192.168.1.2 rport 40000";
    struct Call {
        bool answered;
        bool complete;
    };
    struct Case {
        const char* name;
        std::vector<Call> calls;
        QStringList next;
    };
    // Once a fails, b leads. When b then fails too, a leads again, and a server that answers keeps
    // the lead.
    const std::vector<Case> cases = {
        {"the first answered", {{true, true}}, {"turn:relay.local", "stun:a.example", "stun:b.example"}},
        {"the first gave nothing", {{false, true}}, {"turn:relay.local", "stun:b.example", "stun:a.example"}},
        {"the call ended while gathering",
         {{false, false}},
         {"turn:relay.local", "stun:a.example", "stun:b.example"}},
        {"both gave nothing in turn",
         {{false, true}, {false, true}},
         {"turn:relay.local", "stun:a.example", "stun:b.example"}},
        {"the second answers in its place",
         {{false, true}, {true, true}, {true, true}},
         {"turn:relay.local", "stun:b.example", "stun:a.example"}},
        {"the first answers again after both failed",
         {{false, true}, {false, true}, {true, true}},
         {"turn:relay.local", "stun:a.example", "stun:b.example"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh StunFallback. Every call asks for an order and then
        // reports that order with its candidates and whether gathering finished.
        StunFallback stun;
        for (const auto& call : c.calls) {
            const auto used = stun.order(servers);
            std::vector<std::string> gathered{host};
            if (call.answered) {
                gathered.push_back(reflexive);
            }
            stun.callEnded(used, gathered, call.complete);
        }
        EXPECT_EQ(urlsOf(stun.order(servers)), c.next);
    }
    StunFallback noStun;
    const QJsonArray turnOnly{QJsonObject{{"urls", "turn:relay.local"}}};
    // With no STUN server, a complete call without a reflexive candidate leaves the list
    // unchanged.
    noStun.callEnded(turnOnly, {host}, true);
    EXPECT_EQ(urlsOf(noStun.order(turnOnly)), QStringList{"turn:relay.local"});
}

}  // namespace
