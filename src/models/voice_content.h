#pragma once

#include <QJsonObject>
#include <QString>

// The voice-message part of a message content.
struct VoiceContent {
    QString fileUrl;
    QString fileExt;
    int duration = 0;  // whole seconds
    qint64 fileSize = 0;
    // A part built in code has the unaltered voice; one read from JSON without the key has no effect
    // name at all (the empty text).
    QString effect = QStringLiteral("original");

    static VoiceContent fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const VoiceContent&) const = default;
};
