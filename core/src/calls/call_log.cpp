/*
 * Turns a call event into a system message and files it in the private chat with the other party.
 * callLogNote picks the message key, its tokens and a plain-text fallback for each entry type.
 * writeCallLog stores the message, updates the conversation and then pushes two events to the
 * screens.
 */
#include "calls/call_log.h"

#include "calls/call_rules.h"
#include "groups/group_system.h"
#include "messaging/message_store.h"
#include "relay/relay.h"
#include "social/user_directory.h"
#include "system/account.h"
#include "system/context.h"

namespace corvane::core {

bool isCallLogType(const std::string& type) {
    return type == "started" || type == "ended" || type == "declined" || type == "busy";
}

SystemNote callLogNote(const CallLogEntry& entry, const std::string& callerName) {
    if (entry.type == "started") {
        const bool video = entry.mediaType == "video";
        const nlohmann::json caller = {
            {"type", "user"}, {"text", callerName}, {"meta", {{"user_id", entry.callerId}}}};
        // The caller token carries the caller's id in its meta, beside the name the account shows.
        return {video ? "msgCallStartedVideo" : "msgCallStartedVoice", nlohmann::json::array({caller}),
                callerName + (video ? " started a video call" : " started a voice call")};
    }
    if (entry.type == "ended") {
        const auto duration = formatCallDuration(entry.durationSeconds);
        return {"msgCallEnded", nlohmann::json::array({{{"type", "text"}, {"text", duration}}}),
                "Call ended \xC2\xB7 " + duration};
    }
    if (entry.type == "declined") {
        return {"msgCallDeclined", nlohmann::json::array(), "Call was declined"};
    }
    // Every type other than the three above lands here, so callers check isCallLogType first.
    return {"msgCallBusy", nlohmann::json::array(), "The other party is busy"};
}

void writeCallLog(Context& context, Account& account, const CallLogEntry& entry, int64_t timestamp) {
    auto relay = context.relay();
    UserDirectory directory(*relay, account);
    StoredMessage message;
    message.chatId = entry.peerId;
    message.senderId = entry.callerId;
    // Built only from the call id and the type, so both parties' copies and a repeated "ended"
    // share one id.
    message.clientMessageId = "call:" + entry.callId + ":" + entry.type;
    message.content = callLogNote(entry, directory.displayName(entry.callerId)).content().dump();
    message.contentType = "system";
    message.timestamp = timestamp;
    message.serverTs = timestamp;
    message.deliveredAt = timestamp;
    message.status = "sent";
    MessageStore store(account.database());
    // When insert reports false, the conversation is left untouched and no event is pushed.
    if (!store.insert(message)) {
        return;
    }
    ConversationInfo info{entry.peerId, "P", directory.displayName(entry.peerId), ""};
    if (const auto user = directory.user(entry.peerId)) {
        // The avatar comes from the directory's user record, or stays empty when the peer is
        // unknown or has none.
        info.displayAvatar = (*user).value("avatar_url", "");
    }
    store.touchConversation(info, timestamp, /*incomingUnread=*/false);
    // The new message is pushed before the conversation update.
    context.events().pushJson("chatMessageNew", nlohmann::json::array({message.toJson()}));
    context.events().push("conversationUpdate", entry.peerId);
}

}  // namespace corvane::core
