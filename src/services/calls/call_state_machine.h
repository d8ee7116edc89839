#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The signalling of the one call the client holds, without Qt, media or clock of its own, so that the
// client's call service and corvane-peer run the same rules. Every input names the call (its id) or
// the generation it was started under; an input for another call or an older generation is dropped,
// and a late completion of media work asks for what it opened to be closed. Outputs are effects the
// owner carries out in order.
namespace calls {

enum class CallState { idle, outgoing, incoming, connected };
const char* callStateName(CallState state);  // "CallState.idle", ...

enum class CallTimer { noAnswer, ringing, firstMedia };

struct CallTimings {
    int64_t noAnswerMs = 60'000;      // an outgoing call nobody answers
    int64_t ringingMs = 30'000;       // an incoming call nobody accepts
    int64_t mediaSilenceMs = 10'000;  // connected, and nothing arrives any more
    int64_t firstMediaMs = 20'000;    // connected, and nothing ever arrived
};

struct CallEffect {
    enum Kind {
        notify,              // listeners should look again
        resolvePeerName,     // peerId
        checkRelationship,   // peerId, generation
        prepareOffer,        // generation, mediaType: peer connection, local media, offer
        setUpIncomingPeer,   // generation, payload (the remote offer)
        prepareAnswer,       // generation, mediaType: local media and the answer
        setRemoteAnswer,     // generation, payload
        addRemoteCandidate,  // generation, payload
        discardMedia,        // generation: a late completion opened something; close it
        teardownMedia,       // generation
        sendSignal,          // type, callId, peerId, payload, mediaType
        sendBusy,            // callId, peerId (the second caller)
        logCall,             // type, peerId (chat), mediaType, durationSeconds
        logBusy,             // peerId (chat), mediaType
        armTimer,            // timer, generation, delayMs
        cancelTimers,
        playAlert,
        showBanner,
        resetFlags,  // the clean-up of mute, camera, speaker and banner flags
        refused,     // type: "not_friend" or "busy" said by the relay or the peer
        failed,      // type: one of the reasons below, payload: the detail; the call never began
    };
    Kind kind;
    std::string type;
    std::string callId;
    std::string peerId;
    std::string payload;
    std::string mediaType;
    int64_t durationSeconds = 0;
    uint64_t generation = 0;
    CallTimer timer = CallTimer::noAnswer;
    int64_t delayMs = 0;

    bool operator==(const CallEffect&) const = default;
};

// Why a call could not begin, as the effect `failed` names it; the screens tell the user in their
// language. Only kCouldNotStart carries a detail: the engine's or the core's own words, where the
// client knows nothing better.
inline constexpr const char* kNoMicrophone = "no_microphone";
inline constexpr const char* kMediaUnavailable = "media_unavailable";
inline constexpr const char* kFriendshipUnchecked = "friendship_unchecked";
inline constexpr const char* kRemoteOfferRefused = "remote_offer_refused";
inline constexpr const char* kRemoteAnswerRefused = "remote_answer_refused";
inline constexpr const char* kCouldNotStart = "could_not_start";

// What the media or the core said when a call could not begin: one of the reasons above, and for
// kCouldNotStart the text that says why.
struct CallFailure {
    std::string reason = kCouldNotStart;
    std::string detail;
};

struct CallStep {
    std::vector<CallEffect> effects;
    // startCall's answer: "busy", "not_friend", "error", or nothing once the offer went out.
    std::optional<std::string> result;
};

// What the relationship check said: 1 is a friend; nothing when it failed or timed out; `readable`
// false when the reply's code or data was not an integer.
struct RelationshipReply {
    int64_t code = 0;
    std::optional<int64_t> data;
    bool readable = true;
};

class CallStateMachine {
public:
    explicit CallStateMachine(CallTimings timings = {}) : timings_(timings) {}

    CallState state() const { return state_; }
    const std::string& callId() const { return callId_; }
    const std::string& peerId() const { return peerId_; }
    const std::string& mediaType() const { return mediaType_; }
    uint64_t generation() const { return generation_; }
    // Monotonic milliseconds when the call connected; nothing before.
    std::optional<int64_t> connectedAtMs() const { return connectedAt_; }
    bool acceptInFlight() const { return acceptInFlight_; }
    const CallTimings& timings() const { return timings_; }

    // The user places a call; `newCallId` is a fresh version-7 UUID.
    CallStep start(const std::string& peerId, const std::string& mediaType, const std::string& newCallId);
    CallStep relationshipReplied(uint64_t generation, const RelationshipReply& reply);
    // The camera could not be opened: the call goes on as a voice call.
    CallStep fellBackToAudio(uint64_t generation);
    CallStep offerReady(uint64_t generation, const std::string& sdp);
    // The peer connection, the local media or the offer could not be made: the call ends, and
    // nothing was sent.
    CallStep offerFailed(uint64_t generation, const CallFailure& why);
    // The core refused to send our offer (`why` is its text; "not_friend" is its refusal of a
    // non-friend): the call ends.
    CallStep offerRefused(uint64_t generation, const std::string& why);

    // Pushed by the core. Absent texts are empty.
    CallStep incoming(const std::string& callId, const std::string& callerId, const std::string& mediaType,
                      const std::string& offerSdp);
    CallStep accepted(const std::string& callId, const std::string& answerSdp, int64_t nowMs);
    CallStep rejected(const std::string& callId, const std::string& reason);
    CallStep hungUp(const std::string& callId);
    CallStep remoteIce(const std::string& callId, const std::string& payload);

    CallStep peerReady(uint64_t generation);
    // The ringing call's peer connection could not be made: accepting it tells why and declines.
    CallStep peerFailed(uint64_t generation, const CallFailure& why);
    CallStep accept();
    CallStep answerReady(uint64_t generation, const std::string& sdp, int64_t nowMs);
    // Accepting failed (no microphone, no answer): the caller hears it declined.
    CallStep answerFailed(uint64_t generation, const CallFailure& why);
    CallStep reject();
    CallStep hangUp(int64_t nowMs);

    // From the media: a candidate of ours, media arriving, or the connection lost (ICE failed or
    // disconnected, silence, a remote description refused, a pipeline error: `why`). Lost before the
    // call connected, the call could not begin.
    CallStep localCandidate(uint64_t generation, const std::string& payload);
    CallStep mediaFlowing(uint64_t generation);
    CallStep mediaFailed(uint64_t generation, int64_t nowMs, const std::string& why = {});
    CallStep mediaFailed(uint64_t generation, int64_t nowMs, const CallFailure& why);
    CallStep timerFired(uint64_t generation, CallTimer timer, int64_t nowMs);

private:
    bool isCurrent(uint64_t generation) const {
        return state_ != CallState::idle && generation == generation_;
    }
    bool isOtherCall(const std::string& callId) const { return callId != callId_; }
    CallEffect signal(const std::string& type, const std::string& payload = {}) const;
    CallEffect at(CallEffect::Kind kind) const;
    void connect(CallStep& step, int64_t nowMs);
    void flushCandidates(CallStep& step);
    void cleanup(CallStep& step);
    void declineNow(CallStep& step);
    static CallEffect failure(const CallFailure& why);
    CallStep late(uint64_t generation) const;

    CallTimings timings_;
    CallState state_ = CallState::idle;
    std::string callId_;
    std::string peerId_;
    std::string mediaType_;
    uint64_t generation_ = 0;
    std::optional<int64_t> connectedAt_;
    bool signalSent_ = false;  // our offer or answer went out: our candidates may follow it
    bool peerReady_ = false;
    bool acceptInFlight_ = false;
    bool mediaSeen_ = false;
    std::optional<CallFailure> peerFailure_;  // the ringing call's peer connection could not be made
    std::vector<std::string> pendingCandidates_;
};

}  // namespace calls
