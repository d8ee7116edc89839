#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

// The notification switches of the account store, read at every event.
struct NotificationSettings {
    bool enabled = true;
    bool privateChats = true;
    bool groupChats = true;
    bool preview = false;
};

// The payload of a pushed notification event.
struct NotificationPush {
    std::optional<QString> title;
    QString body;
    QString chatId;
    QString chatType;

    // None when the payload is not an object or a present key is not text.
    static std::optional<NotificationPush> read(const QJsonValue& payload);
};

struct NotificationText {
    QString title;
    QString body;
};

// The product name shown as the title when previews are off.
inline constexpr char kProductName[] = "Corvane";

// Whether a push may notify, judged on the chat's settings only (the application being in the
// background is the caller's test): empty body or chat, a switched-off chat kind, a muted chat.
bool pushPassesFilter(const NotificationPush& push, const NotificationSettings& settings, bool chatMuted);

// What the notification shows: with previews off only the product name and a fixed sentence, so no
// message text reaches the system's notification centre.
NotificationText notificationTextFor(const NotificationPush& push, bool preview,
                                     const QString& newMessageText);

// The notification of a chat: one identifier per chat, so a newer notification replaces the older one.
quint32 notificationIdFor(const QString& chatId);

// The text attached to a notification: chat type, ":" and chat id.
QString notificationPayloadFor(const QString& chatType, const QString& chatId);
