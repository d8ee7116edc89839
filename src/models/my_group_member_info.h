#pragma once

#include <QJsonObject>
#include <QString>

// The current user's membership of a group.
struct MyGroupMemberInfo {
    QString role = QStringLiteral("member");  // "owner", "admin" or "member"
    QString status;                           // "joined", ...

    static MyGroupMemberInfo fromJson(const QJsonObject& json);

    bool isOwner() const { return role == QLatin1String("owner"); }
    // The owner counts as an administrator here (slow-mode exemption, administrator tools).
    bool isAdmin() const { return isOwner() || role == QLatin1String("admin"); }
    bool isJoined() const { return status == QLatin1String("joined"); }

    bool operator==(const MyGroupMemberInfo&) const = default;
};
