/*
 * Reads the current user's group role and status from JSON, giving role the default "member" that
 * its field initializer also uses.
 */
#include "models/my_group_member_info.h"

#include "models/json_reader.h"

MyGroupMemberInfo MyGroupMemberInfo::fromJson(const QJsonObject& json) {
    const JsonReader in("MyGroupMemberInfo", json);
    MyGroupMemberInfo out;
    out.role = in.text("role", QStringLiteral("member"));
    out.status = in.text("status");
    return out;
}
