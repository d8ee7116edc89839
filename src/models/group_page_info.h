#pragma once

#include <QJsonObject>

#include "models/group_info.h"
#include "models/my_group_member_info.h"

// The group page: the group, the current user's membership and the join requests waiting.
struct GroupPageInfo {
    GroupInfo groupInfo;
    MyGroupMemberInfo myMemberInfo;
    int pendingRequestCount = 0;

    static GroupPageInfo fromJson(const QJsonObject& json);

    bool operator==(const GroupPageInfo&) const = default;
};
