/*
 * Reads list entries as text forms, putting "null" in place of an absent id, nickname or avatar,
 * and picks the name shown for a user.
 */
#include "models/user_simple_info.h"

#include "models/json_reader.h"
#include "models/text_format.h"

UserSimpleInfo UserSimpleInfo::fromJson(const QJsonObject& json) {
    const JsonReader in("UserSimpleInfo", json);
    const QString null = QStringLiteral("null");
    UserSimpleInfo out;
    out.userId = in.textForm("user_id", null);
    out.nickname = in.textForm("nickname", null);
    out.avatarUrl = in.textForm("avatar_url", null);
    out.remark = in.textForm("remark");
    return out;
}

QJsonObject UserSimpleInfo::toJson() const {
    return {
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("nickname"), nickname},
        {QStringLiteral("avatar_url"), avatarUrl},
        {QStringLiteral("remark"), remark},
    };
}

// An absent nickname reads as "null", not as empty, so the id fallback is reached only when the
// nickname is an empty string; a long id then shows 7 clusters, "..." and 7 clusters.
QString UserSimpleInfo::displayName() const {
    if (!remark.isEmpty()) {
        return remark;
    }
    if (!nickname.isEmpty()) {
        return nickname;
    }
    return middleEllipsis(userId);
}
