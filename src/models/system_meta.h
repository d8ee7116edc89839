#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "models/toast_meta.h"

// What an element of a system message opens when tapped.
struct SystemMeta {
    std::optional<QString> userId;   // the user a "user" element opens
    std::optional<ToastMeta> toast;  // the dialog a "toast" element opens

    static SystemMeta fromJson(const QJsonObject& json);

    bool operator==(const SystemMeta&) const = default;
};
