/*
 * Converts the file part to and from JSON and formats its size for display; all five fields
 * round-trip under the same keys.
 */
#include "models/file_content.h"

#include "models/json_reader.h"
#include "models/text_format.h"

FileContent FileContent::fromJson(const QJsonObject& json) {
    const JsonReader in("FileContent", json);
    FileContent out;
    out.fileUrl = in.text("file_url");
    out.fileName = in.text("file_name");
    // A size written with a fraction or beyond 64 bits raises RecordError rather than being
    // rounded.
    out.fileSize = in.int64("file_size");
    out.mimeType = in.text("mime_type");
    out.fileExt = in.text("file_ext");
    return out;
}

QJsonObject FileContent::toJson() const {
    return {
        {QStringLiteral("file_url"), fileUrl},   {QStringLiteral("file_name"), fileName},
        {QStringLiteral("file_ext"), fileExt},   {QStringLiteral("file_size"), fileSize},
        {QStringLiteral("mime_type"), mimeType},
    };
}

QString FileContent::sizeText() const {
    return formatFileSize(fileSize);
}
