/*
 * Converts a stored Message to and from JSON and decodes its content and metadata texts each time
 * they are asked for. fromJson pulls every field through one JsonReader, and toJson writes back a
 * subset. readContent is the shared path for content: JsonReader::parseObject, then
 * MessageContent::fromJson, with a RecordError turned into nothing. parsedContent and
 * assetExtension build on it, while contentMap and parsedMetadata decode on their own. Only debug
 * builds log why a content could not be read.
 */
#include "models/message.h"

#include <QLoggingCategory>

#include "models/json_reader.h"
#include "models/record_error.h"

namespace {
// Diagnostics are compiled out of release builds, and the category with them.
#ifndef NDEBUG
Q_LOGGING_CATEGORY(lcModels, "corvane.models")
#endif
}  // namespace

Message Message::fromJson(const QJsonObject& json) {
    const JsonReader in("Message", json);
    Message out;
    out.id = in.int64("id");
    out.chatId = in.requiredText("chat_id");
    out.senderId = in.requiredText("sender_id");
    out.chatType = in.requiredText("chat_type");
    out.clientMessageId = in.requiredText("client_message_id");
    out.content = in.requiredText("content");
    out.contentType = in.requiredText("content_type");
    out.timestamp = in.requiredInt64("timestamp");
    out.replyToMessageId = in.int64("reply_to_message_id");
    out.metadata = in.text("metadata");
    out.status = in.text("status");
    out.assetFileId = in.text("asset_file_id");
    out.assetStatus = in.text("asset_status", QStringLiteral("none"));
    out.thumbnailFileId = in.text("thumbnail_file_id");
    out.serverMessageId = in.text("server_message_id");
    out.deliveredAt = in.int64("delivered_at");
    // Validated but not kept.
    in.optionalText("content_signature");
    in.number("server_ts");
    return out;
}

QJsonObject Message::toJson() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("chat_id"), chatId},
        {QStringLiteral("chat_type"), chatType},
        {QStringLiteral("sender_id"), senderId},
        {QStringLiteral("client_message_id"), clientMessageId},
        {QStringLiteral("content"), content},
        {QStringLiteral("content_type"), contentType},
        {QStringLiteral("timestamp"), timestamp},
        {QStringLiteral("reply_to_message_id"), replyToMessageId},
        {QStringLiteral("metadata"), metadata},
        {QStringLiteral("status"), status},
        {QStringLiteral("asset_file_id"), assetFileId},
        {QStringLiteral("asset_status"), assetStatus},
        {QStringLiteral("thumbnail_file_id"), thumbnailFileId},
    };
}

std::optional<MessageContent> Message::readContent() const {
    // An empty content is not decoded at all; parsedContent then falls back to an empty text.
    if (content.isEmpty()) {
        return std::nullopt;
    }
    // Plain message text that is no JSON object ends here, which is why parsedContent can use the
    // raw content as its text.
    const std::optional<QJsonObject> object = JsonReader::parseObject(content);
    if (!object) {
        return std::nullopt;
    }
    // Only RecordError is caught; any other exception from fromJson reaches the caller.
    try {
        return MessageContent::fromJson(*object);
    } catch (const RecordError& error) {
#ifndef NDEBUG
        // The content itself is message text and is never logged.
        qCDebug(lcModels) << "unreadable content of type" << contentType << ":" << error.what();
#else
        // The log line is compiled out of release builds, so the caught error would otherwise be
        // unused.
        Q_UNUSED(error);
#endif
        return std::nullopt;
    }
}

MessageContent Message::parsedContent() const {
    std::optional<MessageContent> parsed = readContent();
    if (parsed) {
        // Moved out of the optional, so the parts are not copied.
        return std::move(*parsed);
    }
    // Every part keeps its default and only the text is set: a content of "hello" gives text
    // "hello" and nothing else.
    MessageContent fallback;
    fallback.text = content;
    return fallback;
}

QJsonObject Message::contentMap() const {
    // This does not pass through MessageContent, so an object whose parts fail to read still gives
    // all its keys here.
    return JsonReader::parseObject(content).value_or(QJsonObject{});
}

std::optional<MessageMetadata> Message::parsedMetadata() const {
    if (metadata.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> object = JsonReader::parseObject(metadata);
    if (!object) {
        return std::nullopt;
    }
    try {
        return MessageMetadata::fromJson(*object);
    } catch (const RecordError&) {
        return std::nullopt;
    }
}

QString Message::assetExtension() const {
    const MessageType type = messageType();
    // Kinds without an attachment return before the content is decoded.
    if (type != MessageType::image && type != MessageType::video && type != MessageType::voice &&
        type != MessageType::file) {
        return {};
    }
    const std::optional<MessageContent> parsed = readContent();
    if (!parsed) {
        return {};
    }
    switch (type) {
        case MessageType::image:
            return parsed->image.fileExt;
        case MessageType::video:
            return parsed->video.fileExt;
        case MessageType::voice:
            return parsed->voice.fileExt;
        // Only file can reach this branch, because the guard above admits just four kinds.
        default:
            return parsed->file.fileExt;
    }
}

bool Message::isImageReady() const {
    // The content type is compared as a string, not through messageType(), and all three
    // conditions must hold.
    return contentType == QLatin1String("image") && assetStatus == QLatin1String("done") &&
           !assetFileId.isEmpty();
}
