#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "models/message_content.h"
#include "models/message_metadata.h"
#include "models/message_type.h"

// One chat message as the core library stores it. Content and metadata stay JSON texts and are parsed
// on demand; nothing is cached. A message is identified by (senderId, clientMessageId), never by id.
struct Message {
    qint64 id = 0;   // the core library's local row id
    QString chatId;  // the peer's user id for "P", the local group id for "G"
    QString senderId;
    QString chatType;  // "P" or "G"
    QString clientMessageId;
    QString content;  // a MessageContent as JSON text, or plain text
    QString contentType;
    qint64 timestamp = 0;  // milliseconds since the epoch
    // Row id of the quoted message; a reply the client sends carries -1.
    qint64 replyToMessageId = 0;
    QString metadata;  // a MessageMetadata as JSON text, or empty
    QString status;
    QString assetFileId;
    QString assetStatus = QStringLiteral("none");
    QString thumbnailFileId;
    QString serverMessageId;
    qint64 deliveredAt = 0;  // milliseconds; 0 means not delivered yet

    // Requires chat_id, sender_id, chat_type, client_message_id, content, content_type and timestamp.
    static Message fromJson(const QJsonObject& json);
    // The 14 keys of a resend; the server message id and the delivery time are not written.
    QJsonObject toJson() const;

    // The one key of a message where a single text is needed: sender id, ":", client message id.
    QString messageKey() const { return senderId + QLatin1Char(':') + clientMessageId; }

    // The content read as a MessageContent. Never raises: an empty, undecodable or unreadable content
    // gives the default parts with the raw content as the text.
    MessageContent parsedContent() const;
    // The content decoded as a JSON object, or an empty object.
    QJsonObject contentMap() const;
    // Nothing for an empty metadata text or one that cannot be read. Never raises.
    std::optional<MessageMetadata> parsedMetadata() const;
    MessageType messageType() const { return MessageType::fromValue(contentType); }
    // The stored extension of the attached image, video, voice or file part; empty for other kinds and
    // for an unreadable content.
    QString assetExtension() const;
    bool isImageReady() const;

    bool operator==(const Message&) const = default;

private:
    std::optional<MessageContent> readContent() const;
};
