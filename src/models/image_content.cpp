/*
 * Converts a message's picture part to and from JSON; width and height must fit in int, while
 * file_size is read as a 64-bit integer.
 */
#include "models/image_content.h"

#include "models/json_reader.h"

ImageContent ImageContent::fromJson(const QJsonObject& json) {
    const JsonReader in("ImageContent", json);
    ImageContent out;
    out.fileUrl = in.text("file_url");
    // A dimension written as 800.5 raises, since integerOf rejects fractions.
    out.width = in.integer("width");
    out.height = in.integer("height");
    out.fileExt = in.text("file_ext");
    out.fileSize = in.int64("file_size");
    return out;
}

QJsonObject ImageContent::toJson() const {
    return {
        {QStringLiteral("file_url"), fileUrl},   {QStringLiteral("width"), width},
        {QStringLiteral("height"), height},      {QStringLiteral("file_ext"), fileExt},
        {QStringLiteral("file_size"), fileSize},
    };
}
