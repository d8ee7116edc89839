#pragma once

#include <QJsonObject>
#include <QString>

// A shared contact card.
struct ContactContent {
    QString userId;
    QString nickname;
    QString avatarUrl;

    static ContactContent fromJson(const QJsonObject& json);
    // "avatar_url" only when not empty.
    QJsonObject toJson() const;

    bool operator==(const ContactContent&) const = default;
};
