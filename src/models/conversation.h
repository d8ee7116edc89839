#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// A row of the conversation list.
struct Conversation {
    QString chatId;
    QString chatType;  // "P" or "G"
    QString displayName;
    QString displayAvatar;
    QString senderId;                    // sender of the last message
    QString sendStatus;                  // status of the last message
    std::optional<QString> lastMessage;  // the last message's preview
    std::optional<qint64> lastMessageId;
    int unreadCount = 0;  // -1 shows as a dot
    int isDeleted = 0;
    qint64 updateTime = 0;       // the list's sort key
    qint64 lastMessageTime = 0;  // the time shown in the row; none when 0

    static Conversation fromJson(const QJsonObject& json);
    // All 12 keys; an absent last message and id are written as null.
    QJsonObject toJson() const;

    bool isGroup() const { return chatType == QLatin1String("G"); }

    bool operator==(const Conversation&) const = default;
};
