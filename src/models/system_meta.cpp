/*
 * Reads the optional user id and the nested toast dialog that a tappable element opens.
 */
#include "models/system_meta.h"

#include "models/json_reader.h"

SystemMeta SystemMeta::fromJson(const QJsonObject& json) {
    const JsonReader in("SystemMeta", json);
    SystemMeta out;
    out.userId = in.optionalText("user_id");
    out.toast = in.optionalRecord<ToastMeta>("toast");
    return out;
}
