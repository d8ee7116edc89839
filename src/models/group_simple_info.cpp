/*
 * Converts a group list entry to and from JSON with the same seven keys both ways, so a written
 * object reads back equal.
 */
#include "models/group_simple_info.h"

#include "models/json_reader.h"

GroupSimpleInfo GroupSimpleInfo::fromJson(const QJsonObject& json) {
    const JsonReader in("GroupSimpleInfo", json);
    GroupSimpleInfo out;
    out.serverGroupId = in.text("server_group_id");
    out.localGroupId = in.text("local_group_id");
    out.name = in.text("name");
    out.avatar = in.text("avatar");
    out.description = in.text("description");
    // Unlike GroupInfo, the text keys here must be JSON strings, and member_count a whole number
    // within int's range; anything else raises RecordError naming GroupSimpleInfo.
    out.memberCount = in.integer("member_count");
    out.ownerUserId = in.text("owner_user_id");
    return out;
}

QJsonObject GroupSimpleInfo::toJson() const {
    return {
        {QStringLiteral("server_group_id"), serverGroupId},
        {QStringLiteral("local_group_id"), localGroupId},
        {QStringLiteral("name"), name},
        {QStringLiteral("avatar"), avatar},
        {QStringLiteral("description"), description},
        {QStringLiteral("member_count"), memberCount},
        {QStringLiteral("owner_user_id"), ownerUserId},
    };
}
