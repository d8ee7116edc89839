#pragma once

#include <QJsonObject>
#include <QString>

// A previewed web page: inside a content, the reply of a preview fetch and part of a text send.
struct LinkPreview {
    QString url;
    QString title;
    QString description;
    QString imageUrl;
    QString siteName;

    static LinkPreview fromJson(const QJsonObject& json);
    // "url" always; the other keys only when not empty.
    QJsonObject toJson() const;

    bool isNotEmpty() const { return !url.isEmpty(); }

    bool operator==(const LinkPreview&) const = default;
};
