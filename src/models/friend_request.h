#pragma once

#include <QJsonObject>
#include <QString>

// A friend request; it is answered by its chat id.
struct FriendRequest {
    QString chatId;
    QString senderId;
    QString status;   // "pending", "rejected", ...
    QString message;  // the greeting sent with the request
    qint64 createTime = 0;

    static FriendRequest fromJson(const QJsonObject& json);

    bool operator==(const FriendRequest&) const = default;
};
