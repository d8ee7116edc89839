/*
 * Reads one system-message argument with "type" defaulting to "text". url and meta are optionals,
 * so an absent key stays distinct from an empty value.
 */
#include "models/system_element_entity.h"

#include "models/json_reader.h"

SystemElementEntity SystemElementEntity::fromJson(const QJsonObject& json) {
    const JsonReader in("SystemElementEntity", json);
    SystemElementEntity out;
    out.type = in.text("type", QStringLiteral("text"));
    out.text = in.text("text");
    out.url = in.optionalText("url");
    out.meta = in.optionalRecord<SystemMeta>("meta");
    return out;
}
