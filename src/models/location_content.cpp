/*
 * Converts a LocationContent to and from JSON. The coordinates are read as numbers and the texts
 * as texts through a JsonReader.
 */
#include "models/location_content.h"

#include "models/json_reader.h"

LocationContent LocationContent::fromJson(const QJsonObject& json) {
    const JsonReader in("LocationContent", json);
    LocationContent out;
    out.latitude = in.number("latitude");
    out.longitude = in.number("longitude");
    out.address = in.text("address");
    out.name = in.text("name");
    return out;
}

QJsonObject LocationContent::toJson() const {
    // Unlike LinkPreview, nothing is left out here: a 0.0 coordinate and an empty address or name
    // are still written.
    return {
        {QStringLiteral("latitude"), latitude},
        {QStringLiteral("longitude"), longitude},
        {QStringLiteral("address"), address},
        {QStringLiteral("name"), name},
    };
}
