#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include "models/contact_select_data.h"
#include "models/group_member_simple_info.h"

// Who may be invited into a group: the recent contacts in their order, then the other friends, each
// listed once and none who is already a member. A friend who is also a recent contact keeps the
// recent contact's place but the friend's record (the fuller one). Rows carry the display name
// (remark, else nickname, else the shortened id) as their nickname, so every list shows one name.
namespace InviteCandidates {

QList<GroupMemberSimpleInfo> build(const ContactSelectData& contacts, const QSet<QString>& memberIds);

}  // namespace InviteCandidates
