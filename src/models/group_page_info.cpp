/*
 * Reads the group page from JSON, handing each nested section to its own reader.
 */
#include "models/group_page_info.h"

#include "models/json_reader.h"

GroupPageInfo GroupPageInfo::fromJson(const QJsonObject& json) {
    const JsonReader in("GroupPageInfo", json);
    GroupPageInfo out;
    // An absent or null section reads as an empty object, so the nested reader still runs instead
    // of being skipped; a non-object raises.
    out.groupInfo = GroupInfo::fromJson(in.optionalObject("group_info").value_or(QJsonObject{}));
    out.myMemberInfo =
        MyGroupMemberInfo::fromJson(in.optionalObject("my_member_info").value_or(QJsonObject{}));
    out.pendingRequestCount = in.integer("pending_request_count");
    return out;
}
