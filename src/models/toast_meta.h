#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// The notice dialog that a "toast" element of a system message opens.
struct ToastMeta {
    std::optional<QString> titleL10nKey;  // a template key for the dialog title
    std::optional<QString> contentText;

    static ToastMeta fromJson(const QJsonObject& json);

    bool operator==(const ToastMeta&) const = default;
};
