#pragma once

#include <QJsonObject>
#include <QString>

// A member in member lists and maps. Every key takes the text form of its value.
struct GroupMemberSimpleInfo {
    QString userId;
    QString nickname;
    QString avatarUrl;
    QString groupNickname;
    QString role = QStringLiteral("member");  // "owner", "admin" or "member"

    static GroupMemberSimpleInfo fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool isOwner() const { return role == QLatin1String("owner"); }
    // "admin" only: unlike MyGroupMemberInfo::isAdmin, the owner does not count.
    bool isAdmin() const { return role == QLatin1String("admin"); }
    // The group nickname when not empty, else the nickname (which may be empty).
    QString displayName() const { return groupNickname.isEmpty() ? nickname : groupNickname; }

    bool operator==(const GroupMemberSimpleInfo&) const = default;
};
