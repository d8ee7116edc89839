/*
 * Reads a contact card from JSON, where each absent or null key becomes empty text, and writes it
 * back with the avatar key left out when empty.
 */
#include "models/contact_content.h"

#include "models/json_reader.h"

ContactContent ContactContent::fromJson(const QJsonObject& json) {
    const JsonReader in("ContactContent", json);
    ContactContent out;
    out.userId = in.text("user_id");
    out.nickname = in.text("nickname");
    out.avatarUrl = in.text("avatar_url");
    return out;
}

QJsonObject ContactContent::toJson() const {
    QJsonObject out{{QStringLiteral("user_id"), userId}, {QStringLiteral("nickname"), nickname}};
    if (!avatarUrl.isEmpty()) {
        out.insert(QStringLiteral("avatar_url"), avatarUrl);
    }
    return out;
}
