#pragma once

#include <QJsonObject>
#include <QList>

#include "models/group_simple_info.h"
#include "models/user_simple_info.h"

// What the contact pickers offer: recent contacts, friends and groups.
struct ContactSelectData {
    QList<UserSimpleInfo> recentContacts;
    QList<UserSimpleInfo> allFriends;
    QList<GroupSimpleInfo> groups;

    static ContactSelectData fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const ContactSelectData&) const = default;
};
