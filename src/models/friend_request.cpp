/*
 * Reads a friend request from JSON, with no writer alongside.
 */
#include "models/friend_request.h"

#include "models/json_reader.h"

FriendRequest FriendRequest::fromJson(const QJsonObject& json) {
    const JsonReader in("FriendRequest", json);
    FriendRequest out;
    out.chatId = in.text("chat_id");
    out.senderId = in.text("sender_id");
    out.status = in.text("status");
    out.message = in.text("message");
    out.createTime = in.int64("create_time");
    // Validated but not kept.
    in.int64("id");
    in.int64("update_time");
    return out;
}
