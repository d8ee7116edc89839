#include "models/toast_meta.h"

#include "models/json_reader.h"

ToastMeta ToastMeta::fromJson(const QJsonObject& json) {
    const JsonReader in("ToastMeta", json);
    ToastMeta out;
    out.titleL10nKey = in.optionalText("title_l10n_key");
    out.contentText = in.optionalText("content_text");
    return out;
}
