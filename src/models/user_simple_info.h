#pragma once

#include <QJsonObject>
#include <QString>

// A user in lists: friends, blocked users, members to pick, poll creators.
struct UserSimpleInfo {
    // Read as the text form of whatever is there, so an absent key or a null reads as "null".
    QString userId;
    QString nickname;
    QString avatarUrl;
    QString remark;  // the current user's private name for this user

    static UserSimpleInfo fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // The remark when not empty, else the nickname when not empty, else the shortened user id.
    QString displayName() const;

    bool operator==(const UserSimpleInfo&) const = default;
};
