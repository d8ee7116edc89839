#pragma once

#include <QJsonObject>
#include <QString>

// A group as the group page sees it. A group is addressed by its local group id, which is also the
// chat id of its conversation.
struct GroupInfo {
    QString localGroupId;
    QString name;
    QString description;
    QString avatar;
    int memberCount = 0;
    QString status;            // "disbanded", ...
    int slowModeInterval = 0;  // seconds between two messages of one member; 0 means off

    static GroupInfo fromJson(const QJsonObject& json);

    bool isDisbanded() const { return status == QLatin1String("disbanded"); }

    bool operator==(const GroupInfo&) const = default;
};
