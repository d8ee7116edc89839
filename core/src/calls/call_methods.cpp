// The call area: the two methods the client signals with, the envelopes of kind "call" that carry
// them to the other party, and the caller's no-reply deadline.
#include <span>

#include "base/log.h"
#include "calls/call_log.h"
#include "calls/call_rules.h"
#include "crypto/peer_json.h"
#include "relay/envelope_registry.h"
#include "relay/envelope_seal.h"
#include "relay/relay.h"
#include "social/own_relationships.h"
#include "social/relationships.h"
#include "system/account.h"
#include "system/context.h"
#include "system/registries.h"

namespace corvane::core {

namespace {

OwnRelationships ownRelationships(Context& context, Account& account) {
    return OwnRelationships(account.database(), context.relay()->database(), account.identity(),
                            context.clock().nowMs());
}

// A call is placed only between friends: the relay's rule wants its rows both ways, and this account
// a friendship both sides signed, as its own records hold it. The rows alone, which any account can
// write on the relay, never make one.
bool friendsBothWays(Context& context, Account& account, const std::string& peer) {
    Relationships rows(context.relay()->database());
    return rows.isFriend(account.userId(), peer) && rows.isFriend(peer, account.userId()) &&
           ownRelationships(context, account).isFriend(peer);
}

void post(Context& context, Account& account, const std::string& peer, const nlohmann::json& plain) {
    const std::string text = plain.dump();
    postSealedEnvelope(*context.relay(), account.identity(), peer, kCallEnvelopeKind,
                       std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// What happens to this account's record of a call when a signal goes either way.
std::string stateAfter(const std::string& type) {
    if (type == "answer") {
        return "answered";
    }
    return type == "hangup" || type == "reject" || type == "busy" ? "ended" : std::string();
}

Reply sendSignal(Call& call) {
    const auto signal = readClientSignal(call.object());
    Account& account = call.account();
    const std::string& me = account.userId();
    if (signal.peerId == me) {
        throw MethodError(kCodeBadRequest, "a call needs another party");
    }
    auto relay = call.context().relay();
    Relationships relationships(relay->database());
    if (relationships.blocks(signal.peerId, me)) {
        return Reply::ok();  // the callee blocks the caller: consumed, never delivered, nothing told
    }
    if (!friendsBothWays(call.context(), account, signal.peerId)) {
        if (signal.type == "offer") {
            call.context().events().pushJson(
                "callRejected",
                {{"call_id", signal.callId}, {"from", signal.peerId}, {"reason", "not_friend"}});
        }
        throw MethodError(kCodeFailed, "not_friend");
    }
    CallTracks tracks(account.database());
    const auto track = tracks.find(signal.callId);
    if (track && track->peerId != signal.peerId) {
        throw MethodError(kCodeFailed, "the call belongs to another party");
    }
    if (signal.type == "offer") {
        if (track && track->callerId != me) {
            throw MethodError(kCodeFailed, "the call was placed by the other party");
        }
        tracks.add(
            {signal.callId, signal.peerId, me, signal.mediaType, call.context().clock().nowMs(), "offered"});
    } else if (!track) {
        throw MethodError(kCodeFailed, "unknown call");
    }
    if (const auto next = stateAfter(signal.type); !next.empty()) {
        tracks.setState(signal.callId, next);
    }
    post(call.context(), account, signal.peerId,
         {{"type", signal.type},
          {"call_id", signal.callId},
          {"payload", signal.payload},
          {"media_type", signal.mediaType},
          {"ts", call.context().clock().nowMs()}});
    return Reply::ok();
}

Reply logCall(Call& call) {
    const auto body = call.object();
    const auto chatId = body.contains("chat_id") && body["chat_id"].is_string()
                            ? body["chat_id"].get<std::string>()
                            : std::string();
    const auto type = body.value("type", nlohmann::json()).is_string() ? body["type"].get<std::string>() : "";
    if (chatId.empty() || !isCallLogType(type)) {
        throw MethodError(kCodeBadRequest, "chat_id and a log type are needed");
    }
    int64_t duration = 0;
    if (type == "ended" && body.contains("duration")) {
        if (!body["duration"].is_number_integer() || body["duration"].get<int64_t>() < 0 ||
            body["duration"].get<int64_t>() > kMaxDurationSeconds) {
            throw MethodError(kCodeBadRequest, "duration must be a whole number of seconds");
        }
        duration = body["duration"].get<int64_t>();
    }
    Account& account = call.account();
    CallTracks tracks(account.database());
    const auto track = tracks.latestWith(chatId);
    if (!track) {
        throw MethodError(kCodeFailed, "no call with this chat");
    }
    std::string mediaType =
        body.value("media_type", nlohmann::json()).is_string() ? body["media_type"].get<std::string>() : "";
    if (mediaType != "video") {
        mediaType = "audio";
    }
    const CallLogEntry entry{track->callId, track->callerId, chatId, type, mediaType, duration};
    const int64_t now = call.context().clock().nowMs();
    // "busy" tells the caller; the busy side's own chat does not need it.
    if (type != "busy") {
        writeCallLog(call.context(), account, entry, now);
    }
    auto relay = call.context().relay();
    Relationships relationships(relay->database());
    if (!relationships.blocks(chatId, account.userId()) && friendsBothWays(call.context(), account, chatId)) {
        post(call.context(), account, chatId,
             {{"type", "log"},
              {"call_id", entry.callId},
              {"log_type", type},
              {"caller", entry.callerId},
              {"media_type", mediaType},
              {"duration", duration},
              {"ts", now}});
    }
    return Reply::ok();
}

void receiveLog(Context& context, Account& account, const Envelope& envelope, const nlohmann::json& plain) {
    const std::string& me = account.userId();
    const std::string& peer = envelope.sender;
    const auto callId = peerText(plain, "call_id", 64);
    const auto type = peerText(plain, "log_type", 16);
    const auto caller = peerText(plain, "caller", 128);
    if (!isCallId(callId) || !isCallLogType(type) || (caller != me && caller != peer)) {
        throw PeerInputError("malformed call log");
    }
    if (type == "busy" && caller != me) {
        return;  // only the caller hears that the other party is busy
    }
    if (const auto track = CallTracks(account.database()).find(callId); track && track->peerId != peer) {
        return;  // another party's call
    }
    const auto mediaType = peerOptionalText(plain, "media_type", 16) == "video" ? "video" : "audio";
    const auto duration = peerInt(plain, "duration", 0, 0, kMaxDurationSeconds);
    writeCallLog(context, account, {callId, caller, peer, type, mediaType, type == "ended" ? duration : 0},
                 intOr(plain, "ts", context.clock().nowMs()));
}

void receive(Context& context, Account& account, const Envelope& envelope) {
    auto relay = context.relay();
    const auto opened = openSealedEnvelope(*relay, account.identity(), envelope);
    if (!opened) {
        logDebug("calls", "dropped a call envelope that does not open");
        return;
    }
    const auto plain =
        parsePeerObject(std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()));
    if (!plain) {
        logDebug("calls", "dropped a call envelope that is not an object");
        return;
    }
    const std::string& me = account.userId();
    const std::string& peer = envelope.sender;
    auto own = ownRelationships(context, account);
    if (own.blocks(peer) || !own.isFriend(peer)) {
        return;  // nothing of a blocked user or a stranger reaches the screens
    }
    if (textOr(*plain, "type") == "log") {
        receiveLog(context, account, envelope, *plain);
        return;
    }
    const auto signal = readPeerSignal(*plain);
    CallTracks tracks(account.database());
    const auto track = tracks.find(signal.callId);
    if (track && track->peerId != peer) {
        return;  // a signal for another party's call
    }
    auto& events = context.events();
    const int64_t now = context.clock().nowMs();
    if (signal.type == "offer") {
        if (track || now - peerInt(*plain, "ts", 0, 0, INT64_MAX) > kOfferLifetimeMs) {
            return;  // a replay, or a call that has long stopped ringing
        }
        tracks.add({signal.callId, peer, peer, signal.mediaType, now, "offered"});
        events.pushJson("callIncoming", {{"call_id", signal.callId},
                                         {"caller_id", peer},
                                         {"from", peer},
                                         {"media_type", signal.mediaType},
                                         {"payload", signal.payload}});
        return;
    }
    if (!track || track->state == "ended") {
        return;
    }
    const bool mine = track->callerId == me;
    nlohmann::json event = {{"call_id", signal.callId}, {"from", peer}};
    if (signal.type == "answer" && mine && track->state == "offered") {
        event["payload"] = signal.payload;
        events.pushJson("callAccepted", event);
    } else if (signal.type == "ice") {
        event["payload"] = signal.payload;
        events.pushJson("callICE", event);
    } else if (signal.type == "hangup") {
        events.pushJson("callHangup", event);
    } else if ((signal.type == "reject" || signal.type == "busy") && mine && track->state == "offered") {
        if (signal.type == "busy") {
            event["reason"] = "busy";
        }
        events.pushJson("callRejected", event);
    } else {
        return;
    }
    if (const auto next = stateAfter(signal.type); !next.empty()) {
        tracks.setState(signal.callId, next);
    }
}

// The caller's side gives up on an offer nobody answered, declined or called busy; the poller comes
// back when the next offer still waiting has had its time.
std::optional<int64_t> endUnanswered(Context& context, Account& account) {
    CallTracks tracks(account.database());
    const auto unanswered = tracks.takeUnanswered(account.userId(), context.clock().nowMs() - kNoReplyMs);
    for (const auto& t : unanswered.taken) {
        context.events().pushJson("callHangup",
                                  {{"call_id", t.callId}, {"from", t.peerId}, {"reason", "timeout"}});
    }
    const auto& oldest = unanswered.oldestWaiting;
    return oldest ? std::optional<int64_t>(*oldest + kNoReplyMs + 1) : std::nullopt;
}

}  // namespace

void registerCallArea(Registries& registries) {
    // Applied before the asynchronous call returns, in the order the client sends them, so one call's
    // signals reach the other party in order.
    registries.methods.add("call.signal", {.needsAccount = true, .applyOnCall = true}, sendSignal);
    registries.methods.add("call.systemMessage", {}, logCall);
    registries.envelopes.add(kCallEnvelopeKind, receive);
    registries.envelopes.addRoundHook(endUnanswered);
}

}  // namespace corvane::core
