#pragma once

#include <QJsonObject>
#include <QString>

// The picture part of a message content.
struct ImageContent {
    QString fileUrl;
    int width = 0;   // pixels
    int height = 0;  // pixels
    QString fileExt;
    qint64 fileSize = 0;  // bytes

    static ImageContent fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const ImageContent&) const = default;
};
