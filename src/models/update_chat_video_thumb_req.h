#pragma once

#include <QJsonObject>
#include <QString>

// Names one video message and a file: in a request the thumbnail image, in the core library's
// thumbnail request the local video file.
struct UpdateChatVideoThumbReq {
    QString senderId;
    QString clientMessageId;
    QString filePath;

    // All three keys are required texts.
    static UpdateChatVideoThumbReq fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const UpdateChatVideoThumbReq&) const = default;
};
