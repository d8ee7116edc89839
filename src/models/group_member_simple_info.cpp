/*
 * Converts a group member to and from JSON; reading takes any value's text form, and writing emits
 * all five keys as strings.
 */
#include "models/group_member_simple_info.h"

#include "models/json_reader.h"

GroupMemberSimpleInfo GroupMemberSimpleInfo::fromJson(const QJsonObject& json) {
    const JsonReader in("GroupMemberSimpleInfo", json);
    GroupMemberSimpleInfo out;
    out.userId = in.textForm("user_id");
    out.nickname = in.textForm("nickname");
    out.avatarUrl = in.textForm("avatar_url");
    out.groupNickname = in.textForm("group_nickname");
    // An absent or null role reads as "member", matching the field's default.
    out.role = in.textForm("role", QStringLiteral("member"));
    return out;
}

QJsonObject GroupMemberSimpleInfo::toJson() const {
    return {
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("nickname"), nickname},
        {QStringLiteral("avatar_url"), avatarUrl},
        {QStringLiteral("group_nickname"), groupNickname},
        {QStringLiteral("role"), role},
    };
}
