#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "models/system_meta.h"

// One argument of a system message: plain text, or a user, link or notice that can be tapped.
struct SystemElementEntity {
    QString type = QStringLiteral("text");  // "text", "user", "link" or "toast"
    QString text;
    std::optional<QString> url;  // the address of a "link" element
    std::optional<SystemMeta> meta;

    static SystemElementEntity fromJson(const QJsonObject& json);

    bool operator==(const SystemElementEntity&) const = default;
};
