#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "models/system_element_entity.h"

// The content of a system message: a template key with the arguments that fill its placeholders,
// and a plain-text fallback.
struct SystemMessagePayload {
    QString plainText;
    QString l10nKey;
    QList<SystemElementEntity> args;  // argument N fills placeholder {N}

    static SystemMessagePayload fromJson(const QJsonObject& json);
    // Only "plain_text" and "l10n_key": the arguments are not written back.
    QJsonObject toJson() const;

    bool operator==(const SystemMessagePayload&) const = default;
};
