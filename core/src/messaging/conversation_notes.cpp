/*
 * Writes the private-conversation records that come from the social area. privateConversation()
 * builds a conversation's title and avatar from the user directory. writeFriendAcceptedNote()
 * stores a system message, in the same payload shape as the group notes, in the chat with the
 * other party, then updates the conversation and pushes events. retitlePrivateConversation()
 * rewrites an existing private conversation's name and avatar from the directory, then signals the
 * change.
 */
#include "messaging/conversation_notes.h"

#include <nlohmann/json.hpp>

#include "messaging/message_store.h"
#include "relay/relay.h"
#include "social/friend_accepted_note.h"
#include "social/user_directory.h"
#include "system/account.h"
#include "system/context.h"

namespace corvane::core {

namespace {

nlohmann::json userElement(const std::string& userId, const std::string& name) {
    return {{"type", "user"}, {"text", name}, {"meta", {{"user_id", userId}}}};
}

}  // namespace

ConversationInfo privateConversation(UserDirectory& directory, const std::string& peerId) {
    // The avatar stays empty when the directory has no entry for the peer.
    ConversationInfo info{peerId, "P", directory.displayName(peerId), ""};
    if (const auto user = directory.user(peerId)) {
        info.displayAvatar = (*user)["avatar_url"].get<std::string>();
    }
    return info;
}

void writeFriendAcceptedNote(Context& context, Account& account, const FriendAccepted& accepted) {
    auto relay = context.relay();
    UserDirectory directory(*relay, account);
    const std::string me = account.userId();
    // The chat is keyed by the other party, whichever side of the request this account was on.
    const std::string peer = me == accepted.accepterId ? accepted.requesterId : accepted.accepterId;
    const auto accepterName = directory.displayName(accepted.accepterId);
    const auto requesterName = directory.displayName(accepted.requesterId);
    const std::string plain = accepterName + " accepted " + requesterName + "'s friend request";
    const nlohmann::json content = {{"text", plain},
                                    {"system_message_payload",
                                     {{"plain_text", plain},
                                      {"l10n_key", "msgFriendRequestAccepted"},
                                      {"args",
                                       {userElement(accepted.accepterId, accepterName),
                                        userElement(accepted.requesterId, requesterName)}}}}};

    StoredMessage message;
    message.chatId = peer;
    // chatType is "P" from the start.
    message.senderId = accepted.accepterId;
    message.clientMessageId = accepted.clientMessageId;
    message.content = content.dump();
    message.contentType = "system";
    // The acceptance time is used as the local time, the server time and the delivery time, so the
    // note sorts where the acceptance happened.
    message.timestamp = accepted.timestamp;
    message.serverTs = accepted.timestamp;
    message.deliveredAt = accepted.timestamp;
    message.status = "sent";
    MessageStore store(account.database());
    // When the store does not insert the message, nothing is touched and no event is pushed.
    if (!store.insert(message)) {
        return;
    }
    // False for incoming unread keeps the note from adding to the unread count.
    store.touchConversation(privateConversation(directory, peer), accepted.timestamp,
                            /*incomingUnread=*/false);
    context.events().pushJson("chatMessageNew", nlohmann::json::array({message.toJson()}));
    context.events().push("conversationUpdate", peer);
}

void retitlePrivateConversation(Context& context, Account& account, const std::string& peerId) {
    auto relay = context.relay();
    UserDirectory directory(*relay, account);
    MessageStore store(account.database());  // the conversations table exists from here on
    const auto info = privateConversation(directory, peerId);
    Statement st(account.database(),
                 "UPDATE conversations SET display_name = ?2, display_avatar = ?3 WHERE chat_id = ?1 AND "
                 "chat_type = 'P'");
    // Only rows with chat type 'P' change, so a group that shares the peer's id is left alone.
    st.bind(1, peerId).bind(2, info.displayName).bind(3, info.displayAvatar).run();
    context.events().push("conversationUpdate", peerId);
}

}  // namespace corvane::core
