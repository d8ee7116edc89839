/*
 * Holds the rules for one call: each input (a user action, a core event, a media report or a
 * timer) returns a CallStep listing effects for the service to carry out and, for some operations,
 * a result string. The state moves from idle to outgoing or incoming, then to connected, and back
 * to idle through cleanup, which also bumps generation_. Asynchronous completions pass the
 * generation they began under and are checked with isCurrent; late turns a stale completion that
 * may have opened media into a discardMedia effect. Local ICE candidates wait in a queue until the
 * offer or answer signal goes out, then follow it.
 */
#include "services/calls/call_state_machine.h"

namespace calls {

// A value outside the enum falls back to idle's name.
const char* callStateName(CallState state) {
    switch (state) {
        case CallState::idle:
            return "CallState.idle";
        case CallState::outgoing:
            return "CallState.outgoing";
        case CallState::incoming:
            return "CallState.incoming";
        case CallState::connected:
            return "CallState.connected";
    }
    return "CallState.idle";
}

namespace {
// An effect whose fields are all empty or zero; noAnswer only fills the timer slot. at() stamps
// the current generation onto the same base.
CallEffect plain(CallEffect::Kind kind) {
    return CallEffect{kind, {}, {}, {}, {}, {}, 0, 0, CallTimer::noAnswer, 0};
}
}  // namespace

CallEffect CallStateMachine::at(CallEffect::Kind kind) const {
    auto e = plain(kind);
    e.generation = generation_;
    return e;
}

// Copies the current call and peer ids, so it must run before cleanup clears them. When no media
// type is set, the type defaults to audio.
CallEffect CallStateMachine::signal(const std::string& type, const std::string& payload) const {
    auto e = plain(CallEffect::sendSignal);
    e.type = type;
    e.callId = callId_;
    e.peerId = peerId_;
    e.payload = payload;
    e.mediaType = mediaType_.empty() ? "audio" : mediaType_;
    return e;
}

// The result stays empty, so a caller that checks the result carries on.
CallStep CallStateMachine::late(uint64_t generation) const {
    // A completion of a call that has ended (or of another one): whatever it opened is closed.
    auto e = plain(CallEffect::discardMedia);
    e.generation = generation;
    return {{e}, std::nullopt};
}

// Any state other than idle refuses with busy. Otherwise a fresh generation marks this call, and
// any media type other than video becomes audio. checkRelationship is stamped with that generation
// for startCall to await; the service itself takes no action on it.
CallStep CallStateMachine::start(const std::string& peerId, const std::string& mediaType,
                                 const std::string& newCallId) {
    if (state_ != CallState::idle) {
        return {{}, "busy"};
    }
    ++generation_;
    callId_ = newCallId;
    peerId_ = peerId;
    mediaType_ = mediaType == "video" ? "video" : "audio";
    state_ = CallState::outgoing;
    auto name = plain(CallEffect::resolvePeerName);
    name.peerId = peerId;
    auto check = at(CallEffect::checkRelationship);
    check.peerId = peerId;
    return {{name, plain(CallEffect::notify), check}, std::nullopt};
}

// An unreadable reply ends the call with kFriendshipUnchecked and the result error. Any reply
// other than code 0 with data 1, including data that is absent, ends it as not_friend without a
// failed effect. Anything else asks for the offer.
CallStep CallStateMachine::relationshipReplied(uint64_t generation, const RelationshipReply& reply) {
    if (!isCurrent(generation) || state_ != CallState::outgoing) {
        return {};
    }
    if (!reply.readable) {
        CallStep step{{failure({kFriendshipUnchecked, {}})}, "error"};
        cleanup(step);
        return step;
    }
    if (reply.code != 0 || reply.data != 1) {
        CallStep step{{}, "not_friend"};
        cleanup(step);
        return step;
    }
    auto prepare = at(CallEffect::prepareOffer);
    prepare.mediaType = mediaType_;
    return {{prepare}, std::nullopt};
}

// Only changes the type. The state and timers are left alone.
CallStep CallStateMachine::fellBackToAudio(uint64_t generation) {
    if (!isCurrent(generation)) {
        return {};
    }
    mediaType_ = "audio";
    return {{plain(CallEffect::notify)}, std::nullopt};
}

// signalSent_ also rejects a second offer, so at most one offer goes out per call. The order is:
// the offer, then the queued candidates, then the started log and the no-answer timer.
CallStep CallStateMachine::offerReady(uint64_t generation, const std::string& sdp) {
    if (!isCurrent(generation) || state_ != CallState::outgoing || signalSent_) {
        return late(generation);
    }
    CallStep step;
    step.effects.push_back(signal("offer", sdp));
    signalSent_ = true;
    flushCandidates(step);
    auto log = plain(CallEffect::logCall);
    log.type = "started";
    log.peerId = peerId_;
    log.mediaType = mediaType_;
    step.effects.push_back(log);
    auto timer = at(CallEffect::armTimer);
    timer.timer = CallTimer::noAnswer;
    timer.delayMs = timings_.noAnswerMs;
    step.effects.push_back(timer);
    return step;
}

CallEffect CallStateMachine::failure(const CallFailure& why) {
    auto e = plain(CallEffect::failed);
    e.type = why.reason;
    e.payload = why.detail;
    return e;
}

// Applies in any state of the current generation. A stale one only discards media.
CallStep CallStateMachine::offerFailed(uint64_t generation, const CallFailure& why) {
    if (!isCurrent(generation)) {
        return late(generation);
    }
    // Shown as a call in progress, a call that cannot begin would wait for a hang-up no timer gives:
    // it ends at once, saying why. Nothing went out, so nothing is logged or signalled.
    CallStep step{{failure(why)}, "error"};
    cleanup(step);
    return step;
}

// Only not_friend becomes a refusal. Any other text is reported as kCouldNotStart, with the text
// as the detail.
CallStep CallStateMachine::offerRefused(uint64_t generation, const std::string& why) {
    if (!isCurrent(generation) || state_ != CallState::outgoing) {
        return {};
    }
    CallStep step;
    if (why == "not_friend") {
        auto refused = plain(CallEffect::refused);
        refused.type = why;
        step.effects.push_back(refused);
    } else {
        step.effects.push_back(failure({kCouldNotStart, why}));
    }
    cleanup(step);
    return step;
}

// While another call is active, a new offer with both ids is answered with busy and logged without
// touching the current call. The same call id heard again is ignored. In idle, an offer missing
// either id is ignored.
CallStep CallStateMachine::incoming(const std::string& callId, const std::string& callerId,
                                    const std::string& mediaType, const std::string& offerSdp) {
    if (state_ != CallState::idle) {
        if (callId.empty() || callerId.empty() || callId == callId_) {
            return {};  // nobody to tell, or the same offer heard again
        }
        auto busy = plain(CallEffect::sendBusy);
        busy.callId = callId;
        busy.peerId = callerId;
        auto log = plain(CallEffect::logBusy);
        log.peerId = callerId;
        log.mediaType = mediaType.empty() ? "audio" : mediaType;
        return {{busy, log}, std::nullopt};
    }
    if (callId.empty() || callerId.empty()) {
        return {};
    }
    ++generation_;
    callId_ = callId;
    peerId_ = callerId;
    mediaType_ = mediaType == "video" ? "video" : "audio";
    state_ = CallState::incoming;
    auto name = plain(CallEffect::resolvePeerName);
    name.peerId = callerId;
    auto timer = at(CallEffect::armTimer);
    timer.timer = CallTimer::ringing;
    timer.delayMs = timings_.ringingMs;
    auto peer = at(CallEffect::setUpIncomingPeer);
    peer.payload = offerSdp;
    return {{name, plain(CallEffect::showBanner), plain(CallEffect::playAlert), plain(CallEffect::notify),
             timer, peer},
            std::nullopt};
}

// Sets the connected time for both sides. The firstMedia timer ends the call if no media has been
// seen by then.
void CallStateMachine::connect(CallStep& step, int64_t nowMs) {
    state_ = CallState::connected;
    connectedAt_ = nowMs;
    step.effects.push_back(plain(CallEffect::notify));
    auto timer = at(CallEffect::armTimer);
    timer.timer = CallTimer::firstMedia;
    timer.delayMs = timings_.firstMediaMs;
    step.effects.push_back(timer);
}

// Only an outgoing call whose offer went out can be accepted. The remote answer is applied before
// the connected notify.
CallStep CallStateMachine::accepted(const std::string& callId, const std::string& answerSdp, int64_t nowMs) {
    if (state_ != CallState::outgoing || isOtherCall(callId) || !signalSent_) {
        return {};
    }
    CallStep step;
    auto remote = at(CallEffect::setRemoteAnswer);
    remote.payload = answerSdp;
    step.effects.push_back(remote);
    connect(step, nowMs);
    return step;
}

// Reasons other than not_friend and busy end the call without a refused effect.
CallStep CallStateMachine::rejected(const std::string& callId, const std::string& reason) {
    if (state_ != CallState::outgoing || isOtherCall(callId)) {
        return {};
    }
    CallStep step;
    if (reason == "not_friend" || reason == "busy") {
        auto refused = plain(CallEffect::refused);
        refused.type = reason;
        step.effects.push_back(refused);
    }
    cleanup(step);
    return step;
}

// While idle, any hang-up still runs cleanup, which bumps the generation and tears down its media.
CallStep CallStateMachine::hungUp(const std::string& callId) {
    if (state_ != CallState::idle && isOtherCall(callId)) {
        return {};
    }
    CallStep step;
    cleanup(step);
    return step;
}

// Remote candidates go straight on to the media, stamped with the current generation.
CallStep CallStateMachine::remoteIce(const std::string& callId, const std::string& payload) {
    if (state_ == CallState::idle || isOtherCall(callId) || payload.empty()) {
        return {};
    }
    auto add = at(CallEffect::addRemoteCandidate);
    add.payload = payload;
    return {{add}, std::nullopt};
}

// A current generation returns an empty step, which setUpIncoming reads as the go-ahead for the
// remote offer.
CallStep CallStateMachine::peerReady(uint64_t generation) {
    if (!isCurrent(generation)) {
        return late(generation);
    }
    peerReady_ = true;
    return {};
}

// Stores the failure instead of ending the call. accept() later turns it into a failed effect and
// a decline. The step is always empty.
CallStep CallStateMachine::peerFailed(uint64_t generation, const CallFailure& why) {
    if (isCurrent(generation) && state_ == CallState::incoming) {
        peerFailure_ = why;  // it rings on: the user who answers hears why it cannot be taken
    }
    return {};
}

// A stored peer failure is checked before readiness. acceptInFlight_ keeps a second tap from
// preparing a second answer.
CallStep CallStateMachine::accept() {
    if (state_ == CallState::incoming && peerFailure_ && !acceptInFlight_) {
        CallStep step{{failure(*peerFailure_)}, std::nullopt};
        declineNow(step);
        return step;
    }
    if (state_ != CallState::incoming || !peerReady_ || acceptInFlight_) {
        return {};
    }
    acceptInFlight_ = true;
    auto prepare = at(CallEffect::prepareAnswer);
    prepare.mediaType = mediaType_;
    return {{prepare}, std::nullopt};
}

// The call must still be incoming; a call rejected or timed out in the meantime makes the answer
// late.
CallStep CallStateMachine::answerReady(uint64_t generation, const std::string& sdp, int64_t nowMs) {
    if (!isCurrent(generation) || state_ != CallState::incoming) {
        return late(generation);
    }
    acceptInFlight_ = false;
    CallStep step;
    step.effects.push_back(signal("answer", sdp));
    signalSent_ = true;
    flushCandidates(step);
    connect(step, nowMs);
    return step;
}

// Outside the incoming state the step stays empty, and only acceptInFlight_ is cleared.
CallStep CallStateMachine::answerFailed(uint64_t generation, const CallFailure& why) {
    if (!isCurrent(generation)) {
        return late(generation);
    }
    acceptInFlight_ = false;
    CallStep step;
    if (state_ == CallState::incoming) {
        // Ringing on would only end in the ringing timer's decline: the user is told now, and the
        // caller hears it declined.
        step.effects.push_back(failure(why));
        declineNow(step);
    }
    return step;
}

// The log and the reject signal are built before cleanup, because cleanup clears the ids they
// copy.
void CallStateMachine::declineNow(CallStep& step) {
    auto log = plain(CallEffect::logCall);
    log.type = "declined";
    log.peerId = peerId_;
    log.mediaType = mediaType_;
    step.effects.push_back(log);
    step.effects.push_back(signal("reject"));
    cleanup(step);
}

CallStep CallStateMachine::reject() {
    if (state_ != CallState::incoming) {
        return {};
    }
    CallStep step;
    declineNow(step);
    return step;
}

// durationSeconds is 0 for a call that never connected. A call connected 65,500 ms ago gives 65.
CallStep CallStateMachine::hangUp(int64_t nowMs) {
    if (state_ == CallState::idle) {
        return {};
    }
    CallStep step;
    // A call whose offer never went out is unknown to the other side: nothing to log or end there.
    if (state_ != CallState::outgoing || signalSent_) {
        auto log = plain(CallEffect::logCall);
        log.type = "ended";
        log.peerId = peerId_;
        log.mediaType = mediaType_;
        log.durationSeconds = connectedAt_ ? (nowMs - *connectedAt_) / 1000 : 0;
        step.effects.push_back(log);
        step.effects.push_back(signal("hangup"));
    }
    cleanup(step);
    return step;
}

// Candidates that arrive before the offer or answer went out are held, so none reaches the peer
// ahead of it.
CallStep CallStateMachine::localCandidate(uint64_t generation, const std::string& payload) {
    if (!isCurrent(generation)) {
        return {};
    }
    if (!signalSent_) {
        pendingCandidates_.push_back(payload);
        return {};
    }
    return {{signal("ice", payload)}, std::nullopt};
}

void CallStateMachine::flushCandidates(CallStep& step) {
    for (const auto& c : pendingCandidates_) {
        step.effects.push_back(signal("ice", c));
    }
    pendingCandidates_.clear();
}

CallStep CallStateMachine::mediaFlowing(uint64_t generation) {
    if (isCurrent(generation)) {
        mediaSeen_ = true;
    }
    return {};
}

// Wraps plain text as a kCouldNotStart failure.
CallStep CallStateMachine::mediaFailed(uint64_t generation, int64_t nowMs, const std::string& why) {
    return mediaFailed(generation, nowMs, CallFailure{kCouldNotStart, why});
}

// A connected call ends as a plain hang-up with no failed effect. An earlier call reports the
// failure first, then adds hangUp's effects, whose log and hangup signal appear only if a signal
// went out.
CallStep CallStateMachine::mediaFailed(uint64_t generation, int64_t nowMs, const CallFailure& why) {
    if (!isCurrent(generation)) {
        return {};
    }
    if (state_ == CallState::connected) {
        return hangUp(nowMs);
    }
    // The media failed before the call began (the pipeline's error while the offer is being made,
    // the far side's offer refused): the user is told, then the call ends as a hang-up would.
    CallStep step{{failure(why)}, std::nullopt};
    auto end = hangUp(nowMs);
    step.effects.insert(step.effects.end(), end.effects.begin(), end.effects.end());
    return step;
}

// noAnswer ends an unanswered outgoing call. ringing declines a call still incoming, unless an
// accept is running. firstMedia ends a connected call in which no media flowed.
CallStep CallStateMachine::timerFired(uint64_t generation, CallTimer timer, int64_t nowMs) {
    if (!isCurrent(generation)) {
        return {};
    }
    switch (timer) {
        case CallTimer::noAnswer:
            return state_ == CallState::outgoing ? hangUp(nowMs) : CallStep{};
        case CallTimer::ringing:
            if (state_ != CallState::incoming) {
                return {};
            }
            if (acceptInFlight_) {
                return {};  // spared: the accept decides, and a failed one declines
            }
            return reject();
        case CallTimer::firstMedia:
            return state_ == CallState::connected && !mediaSeen_ ? hangUp(nowMs) : CallStep{};
    }
    return {};
}

// teardownMedia is stamped before the generation is bumped, so it targets the ending call's media.
// The closing notify then reports idle.
void CallStateMachine::cleanup(CallStep& step) {
    step.effects.push_back(at(CallEffect::teardownMedia));
    step.effects.push_back(plain(CallEffect::cancelTimers));
    step.effects.push_back(plain(CallEffect::resetFlags));
    callId_.clear();
    peerId_.clear();
    mediaType_.clear();
    state_ = CallState::idle;
    connectedAt_.reset();
    signalSent_ = false;
    peerReady_ = false;
    acceptInFlight_ = false;
    mediaSeen_ = false;
    peerFailure_.reset();
    pendingCandidates_.clear();
    // Everything begun under the old generation is now late.
    ++generation_;
    step.effects.push_back(plain(CallEffect::notify));
}

}  // namespace calls
