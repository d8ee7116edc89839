/*
 * Reads and writes a voice part. Unlike VideoContent, duration here is whole seconds held in an
 * int.
 */
#include "models/voice_content.h"

#include "models/json_reader.h"

VoiceContent VoiceContent::fromJson(const QJsonObject& json) {
    const JsonReader in("VoiceContent", json);
    VoiceContent out;
    out.fileUrl = in.text("file_url");
    out.fileExt = in.text("file_ext");
    out.duration = in.integer("duration");
    out.fileSize = in.int64("file_size");
    out.effect = in.text("effect");
    return out;
}

// effect is written even when it is empty, so a part read without the key goes out with an empty
// effect rather than "original".
QJsonObject VoiceContent::toJson() const {
    return {
        {QStringLiteral("file_url"), fileUrl},  {QStringLiteral("file_ext"), fileExt},
        {QStringLiteral("duration"), duration}, {QStringLiteral("file_size"), fileSize},
        {QStringLiteral("effect"), effect},
    };
}
