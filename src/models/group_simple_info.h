#pragma once

#include <QJsonObject>
#include <QString>

// A group in lists: the user's groups, the contact pickers.
struct GroupSimpleInfo {
    QString serverGroupId;
    QString localGroupId;
    QString name;
    QString avatar;
    QString description;
    int memberCount = 0;
    QString ownerUserId;

    static GroupSimpleInfo fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const GroupSimpleInfo&) const = default;
};
