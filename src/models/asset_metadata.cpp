/*
 * Reads and writes the transfer error under the single JSON key "failed_err"; an absent or null
 * key reads as empty.
 */
#include "models/asset_metadata.h"

#include "models/json_reader.h"

AssetMetadata AssetMetadata::fromJson(const QJsonObject& json) {
    const JsonReader in("AssetMetadata", json);
    return AssetMetadata{in.text("failed_err")};
}

QJsonObject AssetMetadata::toJson() const {
    return {{QStringLiteral("failed_err"), failedErr}};
}
