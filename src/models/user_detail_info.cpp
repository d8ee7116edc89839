/*
 * Reads a profile together with its relationship fields; the nested "user" object must be present
 * and is parsed as a full User.
 */
#include "models/user_detail_info.h"

#include "models/json_reader.h"

UserDetailInfo UserDetailInfo::fromJson(const QJsonObject& json) {
    const JsonReader in("UserDetailInfo", json);
    UserDetailInfo out;
    out.user = User::fromJson(in.requiredObject("user"));
    out.relationshipStatus = in.integer("relationship_status");
    out.remark = in.text("remark");
    out.prekeyVerified = in.boolean("prekey_verified");
    return out;
}

// Only relationship status and remark can change; the profile and the prekey verification flag
// stay as they were.
UserDetailInfo UserDetailInfo::copyWith(const Changes& changes) const {
    UserDetailInfo out = *this;
    out.relationshipStatus = changes.relationshipStatus.value_or(relationshipStatus);
    out.remark = changes.remark.value_or(remark);
    return out;
}
