/*
 * Reads a group from JSON; display fields accept any value as text, while counts must be strict
 * integers.
 */
#include "models/group_info.h"

#include "models/json_reader.h"

GroupInfo GroupInfo::fromJson(const QJsonObject& json) {
    const JsonReader in("GroupInfo", json);
    GroupInfo out;
    out.localGroupId = in.textForm("local_group_id");
    out.name = in.textForm("name");
    out.description = in.textForm("description");
    out.avatar = in.textForm("avatar");
    out.memberCount = in.integer("member_count");
    // Unlike the text-form fields, status must be a JSON string or reading raises.
    out.status = in.text("status");
    out.slowModeInterval = in.integer("slow_mode_interval");
    // Validated but not kept: the text keys accept any value.
    in.int64("create_time");
    return out;
}
