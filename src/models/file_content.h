#pragma once

#include <QJsonObject>
#include <QString>

// The part of a message content that carries any other file.
struct FileContent {
    QString fileUrl;
    QString fileName;  // as the sender picked it: outside input, never a path on its own
    qint64 fileSize = 0;
    // A part built in code is a generic binary; one read from JSON without the key has the empty text.
    QString mimeType = QStringLiteral("application/octet-stream");
    QString fileExt;

    static FileContent fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // The size as a short text ("1.5 KB"), empty below one byte.
    QString sizeText() const;

    bool operator==(const FileContent&) const = default;
};
