#pragma once

#include <QJsonObject>
#include <QString>

// The video part of a message content.
struct VideoContent {
    QString fileUrl;
    qint64 duration = 0;  // milliseconds
    int width = 0;
    int height = 0;
    QString thumbnail;
    QString fileExt;
    qint64 fileSize = 0;
    int orientation = 0;  // the rotation the media probe reported when the video was sent

    static VideoContent fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const VideoContent&) const = default;
};
