/*
 * Reads a system message's template key, its fallback text and its arguments, each argument as a
 * SystemElementEntity; writing back keeps only the two texts.
 */
#include "models/system_message_payload.h"

#include "models/json_reader.h"

SystemMessagePayload SystemMessagePayload::fromJson(const QJsonObject& json) {
    const JsonReader in("SystemMessagePayload", json);
    SystemMessagePayload out;
    out.plainText = in.text("plain_text");
    out.l10nKey = in.text("l10n_key");
    out.args = in.recordList<SystemElementEntity>("args");
    return out;
}

QJsonObject SystemMessagePayload::toJson() const {
    return {{QStringLiteral("plain_text"), plainText}, {QStringLiteral("l10n_key"), l10nKey}};
}
