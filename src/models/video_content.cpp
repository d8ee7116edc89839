/*
 * Reads and writes the video part of a message under identical keys, and all eight keys are
 * written every time.
 */
#include "models/video_content.h"

#include "models/json_reader.h"

VideoContent VideoContent::fromJson(const QJsonObject& json) {
    const JsonReader in("VideoContent", json);
    VideoContent out;
    out.fileUrl = in.text("file_url");
    // Duration is in milliseconds and is read as a 64-bit value like the file size, while width,
    // height and orientation are plain ints.
    out.duration = in.int64("duration");
    out.width = in.integer("width");
    out.height = in.integer("height");
    out.thumbnail = in.text("thumbnail");
    out.fileExt = in.text("file_ext");
    out.fileSize = in.int64("file_size");
    out.orientation = in.integer("orientation");
    return out;
}

// Zero sizes and empty texts are written too, so a reader of this object always finds every key.
QJsonObject VideoContent::toJson() const {
    return {
        {QStringLiteral("file_url"), fileUrl},    {QStringLiteral("duration"), duration},
        {QStringLiteral("width"), width},         {QStringLiteral("height"), height},
        {QStringLiteral("thumbnail"), thumbnail}, {QStringLiteral("file_ext"), fileExt},
        {QStringLiteral("file_size"), fileSize},  {QStringLiteral("orientation"), orientation},
    };
}
