/*
 * Reads a pushed notification payload, decides whether it may be shown, and derives what the
 * notification service posts: the text, a per-chat identifier and the attached "type:id" payload
 * string.
 */
#include "services/notification_rule.h"

#include <QJsonObject>

#include "util/text_hash.h"

std::optional<NotificationPush> NotificationPush::read(const QJsonValue& payload) {
    if (!payload.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = payload.toObject();
    NotificationPush p;
    bool ok = true;
    // An absent key gives none. A present key that is not text clears ok, which is captured by
    // reference, so all four keys are read before the single check below rejects the whole
    // payload.
    auto text = [&](const char* key) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) {
            return std::nullopt;
        }
        if (!v.isString()) {
            ok = false;
            return std::nullopt;
        }
        return v.toString();
    };
    p.title = text("title");
    p.body = text("body").value_or(QString());
    p.chatId = text("chat_id").value_or(QString());
    p.chatType = text("chat_type").value_or(QString());
    if (!ok) {
        return std::nullopt;
    }
    return p;
}

bool pushPassesFilter(const NotificationPush& push, const NotificationSettings& settings, bool chatMuted) {
    if (!settings.enabled || push.body.isEmpty() || push.chatId.isEmpty()) {
        return false;
    }
    // A chat type other than "P" or "G", the empty one included, is held back by neither switch.
    if (push.chatType == QStringLiteral("P") && !settings.privateChats) {
        return false;
    }
    if (push.chatType == QStringLiteral("G") && !settings.groupChats) {
        return false;
    }
    return !chatMuted;
}

NotificationText notificationTextFor(const NotificationPush& push, bool preview,
                                     const QString& newMessageText) {
    if (preview) {
        return {push.title.value_or(QString()), push.body};
    }
    return {QString::fromLatin1(kProductName), newMessageText};
}

quint32 notificationIdFor(const QString& chatId) {
    // Clearing the top bit keeps the identifier within the non-negative range of a signed 32-bit
    // integer.
    return textHash(chatId) & 0x7FFFFFFFu;
}

QString notificationPayloadFor(const QString& chatType, const QString& chatId) {
    return chatType + QLatin1Char(':') + chatId;
}
