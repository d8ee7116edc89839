/*
 * Maps a conversation-list row to and from JSON. Reading is lenient for the descriptive keys,
 * which take the text form of any value, and strict for the counters and times, which must be
 * whole JSON numbers within range or raise RecordError.
 */
#include "models/conversation.h"

#include "models/json_reader.h"

Conversation Conversation::fromJson(const QJsonObject& json) {
    const JsonReader in("Conversation", json);
    Conversation out;
    out.chatId = in.textForm("chat_id");
    out.chatType = in.textForm("chat_type");
    out.displayName = in.textForm("display_name");
    out.displayAvatar = in.textForm("display_avatar");
    out.senderId = in.textForm("sender_id");
    out.sendStatus = in.textForm("send_status");
    // Absent and null both give nothing here, kept apart from a present "" that gives an empty
    // preview.
    out.lastMessage = in.optionalTextForm("last_message");
    out.lastMessageId = in.optionalInt64("last_message_id");
    // Read as int rather than int64, so a count outside int's range raises instead of being
    // narrowed.
    out.unreadCount = in.integer("unread_count");
    out.isDeleted = in.integer("is_deleted");
    out.updateTime = in.int64("update_time");
    out.lastMessageTime = in.int64("last_message_time");
    return out;
}

QJsonObject Conversation::toJson() const {
    return {
        {QStringLiteral("chat_id"), chatId},
        {QStringLiteral("chat_type"), chatType},
        {QStringLiteral("display_name"), displayName},
        {QStringLiteral("display_avatar"), displayAvatar},
        {QStringLiteral("sender_id"), senderId},
        {QStringLiteral("send_status"), sendStatus},
        {QStringLiteral("last_message"), lastMessage ? QJsonValue(*lastMessage) : QJsonValue()},
        {QStringLiteral("last_message_id"), lastMessageId ? QJsonValue(*lastMessageId) : QJsonValue()},
        {QStringLiteral("unread_count"), unreadCount},
        {QStringLiteral("is_deleted"), isDeleted},
        {QStringLiteral("update_time"), updateTime},
        {QStringLiteral("last_message_time"), lastMessageTime},
    };
}
