#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

#include "models/asset_metadata.h"
#include "models/reply_metadata.h"

// The parsed metadata of a message: the quoted message, a transfer error, a send failure, the core
// library's processed flag and the reactions.
struct MessageMetadata {
    using Reactions = QMap<QString, QSet<QString>>;  // emoji to the ids of the users who reacted

    ReplyMetadata reply;
    AssetMetadata asset;
    std::optional<QString> sentFailed;  // the text form of whatever the core library stored
    bool processed = false;
    Reactions reactions;

    // Unexpected shapes of "reply_metadata", "asset" and "reactions" give their empty values; a
    // "processed" that is not a boolean, or an unreadable "asset", raises.
    static MessageMetadata fromJson(const QJsonObject& json);
    // "reply_metadata" always, "sent_failed" only when not empty, "processed" only when true. The asset
    // error, the reactions and the burn expiry are never written.
    QJsonObject toJson() const;

    // A value that is not an object gives no reactions; entries whose value is not an object are
    // skipped.
    static Reactions parseReactions(const QJsonValue& raw);

    // A message is a reply when its metadata names the quoted message.
    bool isReply() const { return !reply.replyToClientMessageId.isEmpty(); }

    bool operator==(const MessageMetadata&) const = default;
};
