#pragma once

#include <QJsonObject>
#include <QString>

// The transfer error of a message's file.
struct AssetMetadata {
    QString failedErr;  // the error text of a failed upload or download

    static AssetMetadata fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const AssetMetadata&) const = default;
};
