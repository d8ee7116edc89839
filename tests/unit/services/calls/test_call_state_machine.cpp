/*
 * Drives CallStateMachine through a table of cases. Each case replays the inputs a real call would
 * see to reach a state, feeds one more input, and compares the machine's state, the step's effects
 * and its optional result. describe turns each effect into a short string, so a case can list its
 * expected effects as text, with the two call ids printed as A and B. The arrange helpers build on
 * one another (outgoing, then offered, then connected), while the incoming helper stands apart. A
 * second test checks the effect fields that the short form leaves out.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/calls/call_state_machine.h"

using namespace calls;

namespace {

// The current call's id. describe prints it as A.
constexpr const char* kId = "0190a5d4-1c2b-7a3e-8f00-000000000001";
// A second call's id, used for other callers and for a later call. describe prints it as B.
constexpr const char* kOther = "0190a5d4-1c2b-7a3e-8f00-000000000002";

// An effect in a short form that a table can spell: "kind(field=value,...)" with only the fields set.
std::string describe(const CallEffect& e) {
    // The array is indexed directly by the effect kind, so its order must match the kinds' numeric
    // values, and each new kind needs an entry here or the lookup reads past the end.
    static const char* names[] = {"notify",
                                  "resolvePeerName",
                                  "checkRelationship",
                                  "prepareOffer",
                                  "setUpIncomingPeer",
                                  "prepareAnswer",
                                  "setRemoteAnswer",
                                  "addRemoteCandidate",
                                  "discardMedia",
                                  "teardownMedia",
                                  "sendSignal",
                                  "sendBusy",
                                  "logCall",
                                  "logBusy",
                                  "armTimer",
                                  "cancelTimers",
                                  "playAlert",
                                  "showBanner",
                                  "resetFlags",
                                  "refused",
                                  "failed"};
    // The kind name always appears. Fields follow in parentheses only when at least one of them is
    // set.
    std::string out = names[e.kind];
    std::vector<std::string> parts;
    // Empty fields are skipped, so an effect with nothing set prints as its bare name, such as
    // "notify".
    const auto add = [&](const char* key, const std::string& v) {
        if (!v.empty()) {
            parts.push_back(std::string(key) + "=" + v);
        }
    };
    add("type", e.type);
    // Known ids are shortened so the table does not repeat the long strings. Any other id is
    // printed as it stands, and an empty one is dropped by add.
    add("call", e.callId == kId ? "A" : e.callId == kOther ? "B" : e.callId);
    add("peer", e.peerId);
    add("payload", e.payload);
    add("media", e.mediaType);
    // The duration is printed only for "ended" log entries, because durationSeconds is a number
    // that is never empty. Printing it everywhere would add "duration=0" to every effect; the
    // second test checks it on a busy log directly.
    if (e.kind == CallEffect::logCall && e.type == "ended") {
        parts.push_back("duration=" + std::to_string(e.durationSeconds));
    }
    // A timer prints its name and delay, e.g. "armTimer(timer=noAnswer/600)".
    if (e.kind == CallEffect::armTimer) {
        // Indexed by the CallTimer value, so this order must match that enum's numeric order.
        static const char* timers[] = {"noAnswer", "ringing", "firstMedia"};
        parts.push_back(std::string("timer=") + timers[static_cast<int>(e.timer)] + "/" +
                        std::to_string(e.delayMs));
    }
    if (!parts.empty()) {
        out += "(";
        // The first part gets no leading comma, which gives "kind(a=1,b=2)".
        for (size_t i = 0; i < parts.size(); ++i) {
            out += (i ? "," : "") + parts[i];
        }
        out += ")";
    }
    return out;
}

// One string per effect, in the order the step emits them, so the table compares both content and
// order.
std::vector<std::string> describe(const CallStep& step) {
    std::vector<std::string> out;
    for (const auto& e : step.effects) {
        out.push_back(describe(e));
    }
    return out;
}

// The expected armTimer effects show 600 ms for noAnswer, 300 ms for ringing and 200 ms for
// firstMedia, so changing these values changes the table's timer strings.
const CallTimings kTimings{600, 300, 100, 200};

// The machine brought into each state the way a real call gets there.
struct Arranged {
    // Each Arranged holds a fresh machine, so no case sees state left over from another.
    CallStateMachine m{kTimings};
    // The generation read right after the call begins. Cases pass it back to the completion
    // inputs, or pass gen - 1 to stand for a call that has already been replaced.
    uint64_t gen = 0;
};

void toOutgoing(Arranged& a) {
    // gen is read after start, because start is what gives the new call its generation.
    a.m.start("bob", "video", kId);
    a.gen = a.m.generation();
}
void toOutgoingOffered(Arranged& a) {
    toOutgoing(a);
    // This reply is the one the table answers with prepareOffer, so the call goes on to offering.
    a.m.relationshipReplied(a.gen, {0, 1, true});
    // After this the offer has been sent, the call is logged as started and the noAnswer timer is
    // armed.
    a.m.offerReady(a.gen, "offer-sdp");
}
void toIncoming(Arranged& a) {
    // No relationship check precedes an incoming call in the table; the peer connection is set up
    // straight from the offer.
    a.m.incoming(kId, "carol", "audio", "offer-sdp");
    a.gen = a.m.generation();
    // Without peerReady, accept produces nothing (see "accept before the peer connection"), so
    // ringing states that are meant to be accepted need it.
    a.m.peerReady(a.gen);
}
void toConnected(Arranged& a) {
    toOutgoingOffered(a);
    // The call connects at time 1'000, and later end times count from it. For example,
    // hangUp(126'900) gives 125'900 ms, truncated to 125 s. mediaFailed at 3'000 gives 2, and the
    // firstMedia timer at 21'000 gives 20.
    a.m.accepted(kId, "answer-sdp", 1'000);
}

// Every step that ends a call finishes with these four effects in this order, after any failure,
// log or signal effects.
const std::vector<std::string> kCleanup = {"teardownMedia", "cancelTimers", "resetFlags", "notify"};
// Takes the first list by value so the table can append kCleanup to a literal without changing the
// shared constant.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* name;
    std::function<void(Arranged&)> arrange;
    std::function<CallStep(Arranged&)> input;
    CallState state;
    std::vector<std::string> effects;
    // Left empty when the step must carry no result. Otherwise it names the reason reported to the
    // caller, such as "busy", "not_friend" or "error".
    std::optional<std::string> result = std::nullopt;
};

TEST(CallStateMachine, EveryStateAnswersEveryInputAsTheTableSays) {
    // For cases that begin from a machine that is still idle.
    const auto none = [](Arranged&) {};
    // Each entry reads as: name, arrange, input, expected state, expected effects and, when there
    // is one, the expected result.
    const std::vector<Case> cases = {
        // Placing a call.
        {"idle: start",
         none,
         [](Arranged& a) { return a.m.start("bob", "video", kId); },
         CallState::outgoing,
         {"resolvePeerName(peer=bob)", "notify", "checkRelationship(peer=bob)"}},
        {"outgoing: start is busy",
         toOutgoing,
         [](Arranged& a) { return a.m.start("dan", "audio", kOther); },
         CallState::outgoing,
         {},
         "busy"},
        {"incoming: start is busy",
         toIncoming,
         [](Arranged& a) { return a.m.start("dan", "audio", kOther); },
         CallState::incoming,
         {},
         "busy"},
        {"connected: start is busy",
         toConnected,
         [](Arranged& a) { return a.m.start("dan", "audio", kOther); },
         CallState::connected,
         {},
         "busy"},
        {"relationship 1",
         toOutgoing,
         [](Arranged& a) {
             // The call stays outgoing and only starts preparing the offer with the requested
             // media. Nothing is sent yet.
             return a.m.relationshipReplied(a.gen, {0, 1, true});
         },
         CallState::outgoing,
         {"prepareOffer(media=video)"}},
        {"relationship 2 (blocked)", toOutgoing,
         [](Arranged& a) {
             // A reply of 2 instead of 1 ends the call with cleanup and reports not_friend, with
             // no failure effect.
             return a.m.relationshipReplied(a.gen, {0, 2, true});
         },
         CallState::idle, kCleanup, "not_friend"},
        {"relationship failed", toOutgoing,
         [](Arranged& a) {
             // A failed lookup (-1, no value) is reported as not_friend as well, not as an error.
             return a.m.relationshipReplied(a.gen, {-1, std::nullopt, true});
         },
         CallState::idle, kCleanup, "not_friend"},
        {"relationship not an integer", toOutgoing,
         [](Arranged& a) {
             // When the reply is not an integer, the failure is made explicit with
             // friendship_unchecked, and the result is "error" rather than not_friend.
             return a.m.relationshipReplied(a.gen, {0, std::nullopt, false});
         },
         CallState::idle, plus({"failed(type=friendship_unchecked)"}, kCleanup), "error"},
        {"relationship of an older call",
         toOutgoing,
         [](Arranged& a) {
             // A reply carrying an older generation is ignored outright: no effects, and the call
             // stays outgoing.
             return a.m.relationshipReplied(a.gen - 1, {0, 1, true});
         },
         CallState::outgoing,
         {}},
        {"offer ready",
         toOutgoing,
         [](Arranged& a) {
             a.m.relationshipReplied(a.gen, {0, 1, true});
             a.m.localCandidate(a.gen, "c1");  // waits for the offer
             // The queued candidate goes out as an ice signal straight after the offer, and both
             // come before the start is logged and the noAnswer timer is armed.
             return a.m.offerReady(a.gen, "sdp");
         },
         CallState::outgoing,
         {"sendSignal(type=offer,call=A,peer=bob,payload=sdp,media=video)",
          "sendSignal(type=ice,call=A,peer=bob,payload=c1,media=video)",
          "logCall(type=started,peer=bob,media=video)", "armTimer(timer=noAnswer/600)"}},
        {"offer ready after the call ended",
         toOutgoing,
         [](Arranged& a) {
             // hungUp ends the call first, so the machine is idle when the offer arrives.
             a.m.hungUp(kId);
             // A completion for a call that has ended only releases the media it prepared. Nothing
             // is sent or logged.
             return a.m.offerReady(a.gen, "sdp");
         },
         CallState::idle,
         {"discardMedia"}},
        // A call that cannot begin says why and ends at once; nothing went out, so nothing is logged.
        {"no microphone", toOutgoing,
         [](Arranged& a) {
             a.m.relationshipReplied(a.gen, {0, 1, true});
             // The failure code and message become the failed effect's type and payload, and the
             // step result is "error".
             return a.m.offerFailed(a.gen, {kNoMicrophone, "the microphone cannot be opened"});
         },
         CallState::idle,
         plus({"failed(type=no_microphone,payload=the microphone cannot be opened)"}, kCleanup), "error"},
        {"the engine cannot start", toOutgoing,
         [](Arranged& a) {
             a.m.relationshipReplied(a.gen, {0, 1, true});
             // kCouldNotStart shows up as could_not_start; the message passes through unchanged.
             return a.m.offerFailed(a.gen, {kCouldNotStart, "webrtcbin is missing"});
         },
         CallState::idle, plus({"failed(type=could_not_start,payload=webrtcbin is missing)"}, kCleanup),
         "error"},
        {"the offer fails after the call ended",
         toOutgoing,
         [](Arranged& a) {
             a.m.hungUp(kId);
             // A failure for a call that has already ended is handled like a late success: only
             // the media is discarded.
             return a.m.offerFailed(a.gen, {kCouldNotStart, "late"});
         },
         CallState::idle,
         {"discardMedia"}},
        {"the pipeline fails before the offer", toOutgoing,
         [](Arranged& a) {
             a.m.relationshipReplied(a.gen, {0, 1, true});
             // Before the offer went out, a pipeline failure reports could_not_start with the
             // message but gives no result, no log and no hangup signal. Once offered, the same
             // input also logs the end and sends a hangup.
             return a.m.mediaFailed(a.gen, 2'000, "the media pipeline failed: Could not open device.");
         },
         CallState::idle,
         plus({"failed(type=could_not_start,payload=the media pipeline failed: Could not open device.)"},
              kCleanup)},
        {"the pipeline fails after the offer", toOutgoingOffered,
         [](Arranged& a) { return a.m.mediaFailed(a.gen, 2'000, "the media pipeline failed"); },
         CallState::idle,
         plus({"failed(type=could_not_start,payload=the media pipeline failed)",
               "logCall(type=ended,peer=bob,media=video,duration=0)",
               "sendSignal(type=hangup,call=A,peer=bob,media=video)"},
              kCleanup)},
        {"the core refuses the offer", toOutgoingOffered,
         [](Arranged& a) { return a.m.offerRefused(a.gen, "the call belongs to another party"); },
         CallState::idle,
         plus({"failed(type=could_not_start,payload=the call belongs to another party)"}, kCleanup)},
        {"the core refuses a non-friend's offer", toOutgoingOffered,
         [](Arranged& a) { return a.m.offerRefused(a.gen, "not_friend"); }, CallState::idle,
         plus({"refused(type=not_friend)"}, kCleanup)},
        {"a refusal of an older call",
         toOutgoingOffered,
         [](Arranged& a) { return a.m.offerRefused(a.gen - 1, "not_friend"); },
         CallState::outgoing,
         {}},
        {"a refusal once connected",
         toConnected,
         [](Arranged& a) { return a.m.offerRefused(a.gen, "late"); },
         CallState::connected,
         {}},
        {"camera missing: later signals say audio",
         toOutgoing,
         [](Arranged& a) {
             a.m.relationshipReplied(a.gen, {0, 1, true});
             // Switching to audio before the offer is ready changes the media in the offer signal
             // and in the log entry. No ice signal follows because no candidate was queued.
             a.m.fellBackToAudio(a.gen);
             return a.m.offerReady(a.gen, "sdp");
         },
         CallState::outgoing,
         {"sendSignal(type=offer,call=A,peer=bob,payload=sdp,media=audio)",
          "logCall(type=started,peer=bob,media=audio)", "armTimer(timer=noAnswer/600)"}},
        {"hang-up before the offer went out", toOutgoing, [](Arranged& a) { return a.m.hangUp(5'000); },
         CallState::idle, kCleanup},
        {"no answer in time", toOutgoingOffered,
         [](Arranged& a) { return a.m.timerFired(a.gen, CallTimer::noAnswer, 9'000); }, CallState::idle,
         plus({"logCall(type=ended,peer=bob,media=video,duration=0)",
               "sendSignal(type=hangup,call=A,peer=bob,media=video)"},
              kCleanup)},
        {"accepted",
         toOutgoingOffered,
         [](Arranged& a) { return a.m.accepted(kId, "answer", 1'000); },
         CallState::connected,
         {"setRemoteAnswer(payload=answer)", "notify", "armTimer(timer=firstMedia/200)"}},
        {"accepted for another call",
         toOutgoingOffered,
         [](Arranged& a) { return a.m.accepted(kOther, "answer", 1'000); },
         CallState::outgoing,
         {}},
        {"rejected", toOutgoingOffered, [](Arranged& a) { return a.m.rejected(kId, ""); }, CallState::idle,
         kCleanup},
        {"busy", toOutgoingOffered, [](Arranged& a) { return a.m.rejected(kId, "busy"); }, CallState::idle,
         plus({"refused(type=busy)"}, kCleanup)},
        {"the relay refuses a non-friend", toOutgoingOffered,
         [](Arranged& a) { return a.m.rejected(kId, "not_friend"); }, CallState::idle,
         plus({"refused(type=not_friend)"}, kCleanup)},
        {"rejected for another call",
         toOutgoingOffered,
         [](Arranged& a) { return a.m.rejected(kOther, ""); },
         CallState::outgoing,
         {}},
        {"rejected while connected",
         toConnected,
         [](Arranged& a) { return a.m.rejected(kId, ""); },
         CallState::connected,
         {}},
        // Receiving a call.
        {"idle: incoming",
         none,
         [](Arranged& a) { return a.m.incoming(kId, "carol", "", "offer"); },
         CallState::incoming,
         {"resolvePeerName(peer=carol)", "showBanner", "playAlert", "notify", "armTimer(timer=ringing/300)",
          "setUpIncomingPeer(payload=offer)"}},
        {"idle: incoming without ids",
         none,
         [](Arranged& a) { return a.m.incoming("", "carol", "", "offer"); },
         CallState::idle,
         {}},
        {"connected: a second caller is busy",
         toConnected,
         [](Arranged& a) { return a.m.incoming(kOther, "dan", "video", "offer"); },
         CallState::connected,
         {"sendBusy(call=B,peer=dan)", "logBusy(peer=dan,media=video)"}},
        {"incoming: a second caller without media type",
         toIncoming,
         [](Arranged& a) { return a.m.incoming(kOther, "dan", "", "offer"); },
         CallState::incoming,
         {"sendBusy(call=B,peer=dan)", "logBusy(peer=dan,media=audio)"}},
        {"outgoing: busy without ids sends nothing",
         toOutgoing,
         [](Arranged& a) { return a.m.incoming(kOther, "", "", "offer"); },
         CallState::outgoing,
         {}},
        {"incoming: the same offer again is not busy",
         toIncoming,
         [](Arranged& a) { return a.m.incoming(kId, "carol", "audio", "offer"); },
         CallState::incoming,
         {}},
        {"accept",
         toIncoming,
         [](Arranged& a) { return a.m.accept(); },
         CallState::incoming,
         {"prepareAnswer(media=audio)"}},
        {"accept twice",
         toIncoming,
         [](Arranged& a) {
             a.m.accept();
             // The second accept finds an answer already under way and emits nothing.
             return a.m.accept();
         },
         CallState::incoming,
         {}},
        {"accept before the peer connection",
         [](Arranged& a) { a.m.incoming(kId, "carol", "", "offer"); },
         [](Arranged& a) { return a.m.accept(); },
         CallState::incoming,
         {}},
        {"answer ready",
         toIncoming,
         [](Arranged& a) {
             a.m.accept();
             // The candidate is held until the answer has been sent, then follows it as an ice
             // signal.
             a.m.localCandidate(a.gen, "c1");
             // Sending the answer moves the call to connected and arms the firstMedia timer.
             return a.m.answerReady(a.gen, "answer", 2'000);
         },
         CallState::connected,
         {"sendSignal(type=answer,call=A,peer=carol,payload=answer,media=audio)",
          "sendSignal(type=ice,call=A,peer=carol,payload=c1,media=audio)", "notify",
          "armTimer(timer=firstMedia/200)"}},
        {"answer ready after the caller gave up",
         toIncoming,
         [](Arranged& a) {
             a.m.accept();
             a.m.hungUp(kId);
             // The caller's hang-up ended the call, so the finished answer only discards media.
             return a.m.answerReady(a.gen, "answer", 2'000);
         },
         CallState::idle,
         {"discardMedia"}},
        {"ringing ends unanswered", toIncoming,
         [](Arranged& a) { return a.m.timerFired(a.gen, CallTimer::ringing, 9'000); }, CallState::idle,
         plus({"logCall(type=declined,peer=carol,media=audio)",
               "sendSignal(type=reject,call=A,peer=carol,media=audio)"},
              kCleanup)},
        {"ringing spares an accept under way",
         toIncoming,
         [](Arranged& a) {
             a.m.accept();
             // The ringing timer leaves an accepted call ringing, with no decline, so the answer
             // can still finish.
             return a.m.timerFired(a.gen, CallTimer::ringing, 9'000);
         },
         CallState::incoming,
         {}},
        {"an accept that fails after the ringing window declines", toIncoming,
         [](Arranged& a) {
             a.m.accept();
             a.m.timerFired(a.gen, CallTimer::ringing, 9'000);
             // Because the ringing window has passed, the failed answer declines the call: failure
             // first, then the declined log and the reject signal.
             return a.m.answerFailed(a.gen, {kCouldNotStart, "no answer"});
         },
         CallState::idle,
         plus({"failed(type=could_not_start,payload=no answer)",
               "logCall(type=declined,peer=carol,media=audio)",
               "sendSignal(type=reject,call=A,peer=carol,media=audio)"},
              kCleanup)},
        // An accept that cannot be carried out tells why at once and declines, rather than ringing on.
        {"an accept without a microphone declines", toIncoming,
         [](Arranged& a) {
             a.m.accept();
             // A failed answer reports its reason and then declines the way a refusal by the user
             // does.
             return a.m.answerFailed(a.gen, {kNoMicrophone, "the microphone cannot be opened"});
         },
         CallState::idle,
         plus({"failed(type=no_microphone,payload=the microphone cannot be opened)",
               "logCall(type=declined,peer=carol,media=audio)",
               "sendSignal(type=reject,call=A,peer=carol,media=audio)"},
              kCleanup)},
        {"accepting a call whose peer connection failed declines",
         [](Arranged& a) {
             a.m.incoming(kId, "carol", "audio", "offer-sdp");
             a.gen = a.m.generation();
             // peerFailed during arranging stores the failure. It surfaces only when the user
             // accepts.
             a.m.peerFailed(a.gen, {kCouldNotStart, "call media are not available"});
         },
         [](Arranged& a) { return a.m.accept(); }, CallState::idle,
         plus({"failed(type=could_not_start,payload=call media are not available)",
               "logCall(type=declined,peer=carol,media=audio)",
               "sendSignal(type=reject,call=A,peer=carol,media=audio)"},
              kCleanup)},
        {"a failed peer connection rings on until answered",
         [](Arranged& a) {
             a.m.incoming(kId, "carol", "audio", "offer-sdp");
             a.gen = a.m.generation();
         },
         [](Arranged& a) {
             // On its own, a failed peer connection changes nothing visible: the call keeps
             // ringing and no effect is emitted.
             return a.m.peerFailed(a.gen, {kCouldNotStart, "call media are not available"});
         },
         CallState::incoming,
         {}},
        {"the far side's offer refused while ringing", toIncoming,
         [](Arranged& a) {
             // A failure with an empty message gives a failed effect with no payload. While
             // ringing it is logged as ended, not declined, and a hangup is sent instead of a
             // reject.
             return a.m.mediaFailed(a.gen, 2'000, CallFailure{kRemoteOfferRefused, {}});
         },
         CallState::idle,
         plus({"failed(type=remote_offer_refused)", "logCall(type=ended,peer=carol,media=audio,duration=0)",
               "sendSignal(type=hangup,call=A,peer=carol,media=audio)"},
              kCleanup)},
        {"decline", toIncoming, [](Arranged& a) { return a.m.reject(); }, CallState::idle,
         plus({"logCall(type=declined,peer=carol,media=audio)",
               "sendSignal(type=reject,call=A,peer=carol,media=audio)"},
              kCleanup)},
        {"decline outside ringing",
         toConnected,
         [](Arranged& a) { return a.m.reject(); },
         CallState::connected,
         {}},
        {"caller hangs up while ringing", toIncoming, [](Arranged& a) { return a.m.hungUp(kId); },
         CallState::idle, kCleanup},
        {"hang-up of another call",
         toIncoming,
         [](Arranged& a) { return a.m.hungUp(kOther); },
         CallState::incoming,
         {}},
        {"idle: hang-up event only cleans up", none, [](Arranged& a) { return a.m.hungUp(kId); },
         CallState::idle, kCleanup},
        // Connected.
        {"hang up after 125.9 s", toConnected, [](Arranged& a) { return a.m.hangUp(1'000 + 125'900); },
         CallState::idle,
         plus({"logCall(type=ended,peer=bob,media=video,duration=125)",
               "sendSignal(type=hangup,call=A,peer=bob,media=video)"},
              kCleanup)},
        {"ICE failed", toConnected, [](Arranged& a) { return a.m.mediaFailed(a.gen, 3'000); },
         CallState::idle,
         plus({"logCall(type=ended,peer=bob,media=video,duration=2)",
               "sendSignal(type=hangup,call=A,peer=bob,media=video)"},
              kCleanup)},
        {"ICE failure of an older call",
         toConnected,
         [](Arranged& a) { return a.m.mediaFailed(a.gen - 1, 3'000); },
         CallState::connected,
         {}},
        {"no first media", toConnected,
         [](Arranged& a) { return a.m.timerFired(a.gen, CallTimer::firstMedia, 21'000); }, CallState::idle,
         plus({"logCall(type=ended,peer=bob,media=video,duration=20)",
               "sendSignal(type=hangup,call=A,peer=bob,media=video)"},
              kCleanup)},
        {"first media arrived in time",
         toConnected,
         [](Arranged& a) {
             // Media arriving disarms the firstMedia check, so the timer firing afterwards does
             // nothing.
             a.m.mediaFlowing(a.gen);
             // Firing at the same time as "no first media" isolates mediaFlowing as the only
             // difference between the two cases.
             return a.m.timerFired(a.gen, CallTimer::firstMedia, 21'000);
         },
         CallState::connected,
         {}},
        {"the no-answer timer after connecting",
         toConnected,
         [](Arranged& a) { return a.m.timerFired(a.gen, CallTimer::noAnswer, 61'000); },
         CallState::connected,
         {}},
        {"a timer of an older call",
         toIncoming,
         [](Arranged& a) { return a.m.timerFired(a.gen - 1, CallTimer::ringing, 61'000); },
         CallState::incoming,
         {}},
        {"remote candidate",
         toConnected,
         [](Arranged& a) { return a.m.remoteIce(kId, "cand"); },
         CallState::connected,
         {"addRemoteCandidate(payload=cand)"}},
        {"remote candidate, empty",
         toConnected,
         [](Arranged& a) { return a.m.remoteIce(kId, ""); },
         CallState::connected,
         {}},
        {"remote candidate of another call",
         toConnected,
         [](Arranged& a) { return a.m.remoteIce(kOther, "c"); },
         CallState::connected,
         {}},
        {"remote candidate while idle",
         none,
         [](Arranged& a) { return a.m.remoteIce(kId, "c"); },
         CallState::idle,
         {}},
        {"accepted while connected",
         toConnected,
         [](Arranged& a) { return a.m.accepted(kId, "x", 5'000); },
         CallState::connected,
         {}},
        {"idle: hang up does nothing", none, [](Arranged& a) { return a.m.hangUp(1); }, CallState::idle, {}},
    };
    // Each case gets its own Arranged, so the order of cases in the table does not matter.
    for (const auto& c : cases) {
        // Names the failing case in gtest's output, because all cases share one test.
        SCOPED_TRACE(c.name);
        Arranged a;
        c.arrange(a);
        const auto step = c.input(a);
        // Prints the state's name when it differs, since CallState alone may print as a number.
        EXPECT_EQ(a.m.state(), c.state) << callStateName(a.m.state());
        EXPECT_EQ(describe(step), c.effects);
        // Compares optionals, so an unexpected result fails just as a missing one does.
        EXPECT_EQ(step.result, c.result);
    }
}

// Checks the fields describe leaves out: an empty media type, zero durations and an empty hangup
// payload.
TEST(CallStateMachine, EffectsCarryTheExactSignalBodies) {
    Arranged a;
    toConnected(a);
    // A second caller arrives while the call is connected.
    a.m.incoming(kOther, "dan", "", "offer");
    // Repeating that caller's offer is answered busy again and is not taken as a duplicate, unlike
    // a repeat of the current call's own offer.
    const auto busy = a.m.incoming(kOther, "dan", "", "offer").effects;
    // ASSERT stops the test here if the count differs, before busy[0] and busy[1] are read.
    ASSERT_EQ(busy.size(), 2u);
    // The table shows media=audio on logBusy when the caller sends no media type, yet the busy
    // signal itself stays empty.
    EXPECT_EQ(busy[0].mediaType, "") << "the busy signal carries no media type";
    EXPECT_EQ(busy[1].durationSeconds, 0);
    // 1'000 + 65'000 ms is exactly 65 s after connecting.
    const auto end = a.m.hangUp(1'000 + 65'000).effects;
    // The hangup signal comes second, after the log entry, and carries no payload.
    EXPECT_EQ(end[1].type, "hangup");
    EXPECT_EQ(end[1].payload, "");
    EXPECT_EQ(end[0].durationSeconds, 65);
    // The next call starts under a new generation; the old one's completions are late.
    const auto old = a.gen;
    // Starting from idle after the hang-up begins a call with the other id.
    a.m.start("erin", "audio", kOther);
    EXPECT_GT(a.m.generation(), old);
    // A completion under the previous generation touches nothing of the new call and only discards
    // its own media.
    EXPECT_EQ(describe(a.m.offerReady(old, "x")), std::vector<std::string>{"discardMedia"});
}

}  // namespace
