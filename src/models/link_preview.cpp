/*
 * Converts a LinkPreview to and from its JSON object: fromJson reads the five texts through a
 * JsonReader under their snake_case keys, and toJson writes them back under the same keys.
 */
#include "models/link_preview.h"

#include "models/json_reader.h"

LinkPreview LinkPreview::fromJson(const QJsonObject& json) {
    const JsonReader in("LinkPreview", json);
    LinkPreview out;
    out.url = in.text("url");
    out.title = in.text("title");
    out.description = in.text("description");
    out.imageUrl = in.text("image_url");
    out.siteName = in.text("site_name");
    return out;
}

QJsonObject LinkPreview::toJson() const {
    // The url goes in even when empty, so the object is never empty.
    QJsonObject out{{QStringLiteral("url"), url}};
    // The lambda captures out by reference, so each insert lands in the object that is returned.
    const auto putIfAny = [&out](const char* key, const QString& value) {
        if (!value.isEmpty()) {
            out.insert(QLatin1String(key), value);
        }
    };
    putIfAny("title", title);
    putIfAny("description", description);
    putIfAny("image_url", imageUrl);
    putIfAny("site_name", siteName);
    return out;
}
