/*
 * Converts MessageMetadata to and from JSON. The reply and asset parts are read only when their
 * key holds an object; otherwise they keep their defaults. Reactions go through parseReactions.
 */
#include "models/message_metadata.h"

#include "models/json_reader.h"

MessageMetadata MessageMetadata::fromJson(const QJsonObject& json) {
    const JsonReader in("MessageMetadata", json);
    MessageMetadata out;
    // This is read straight from the object, not through the reader, so a value that is not an
    // object is skipped rather than refused.
    const QJsonValue reply = json.value(QLatin1String("reply_metadata"));
    if (JsonReader::isObject(reply)) {
        out.reply = ReplyMetadata::fromJson(reply.toObject());
    }
    const QJsonValue asset = json.value(QLatin1String("asset"));
    if (JsonReader::isObject(asset)) {
        out.asset = AssetMetadata::fromJson(asset.toObject());
    }
    out.sentFailed = in.optionalTextForm("sent_failed");
    out.processed = in.boolean("processed");
    out.reactions = parseReactions(json.value(QLatin1String("reactions")));
    return out;
}

QJsonObject MessageMetadata::toJson() const {
    // The reply is written even when empty, and reads back with isReply() false.
    QJsonObject out{{QStringLiteral("reply_metadata"), reply.toJson()}};
    if (sentFailed && !sentFailed->isEmpty()) {
        out.insert(QStringLiteral("sent_failed"), *sentFailed);
    }
    if (processed) {
        out.insert(QStringLiteral("processed"), true);
    }
    return out;
}

MessageMetadata::Reactions MessageMetadata::parseReactions(const QJsonValue& raw) {
    Reactions out;
    if (!JsonReader::isObject(raw)) {
        return out;
    }
    const QJsonObject byEmoji = raw.toObject();
    for (auto it = byEmoji.constBegin(); it != byEmoji.constEnd(); ++it) {
        if (!JsonReader::isObject(it.value())) {
            continue;
        }
        // Only the user-id keys are kept and their values are dropped: {"like":{"u1":1,"u2":2}}
        // becomes like → {u1, u2}.
        const QStringList users = it.value().toObject().keys();
        out.insert(it.key(), QSet<QString>(users.cbegin(), users.cend()));
    }
    return out;
}
