#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// A full profile: the current user, search results, the user inside a user's details. The profile
// editor sends a copyWith() of it back as the new profile.
struct User {
    QString userId;
    QString nickname;
    QString avatarUrl;
    QString address;  // the location line of the profile
    QString info;     // the bio
    QString shortLink;
    QString identityPublicKey;  // base64
    QString prekeyPublicKey;    // base64
    QString prekeySignature;    // base64
    qint64 createTime = 0;      // milliseconds since the epoch (older accounts: seconds)
    qint64 updateTime = 0;      // milliseconds since the epoch

    static User fromJson(const QJsonObject& json);
    // All 11 keys.
    QJsonObject toJson() const;

    struct Changes {
        std::optional<QString> address = std::nullopt;
        std::optional<QString> avatarUrl = std::nullopt;
        std::optional<QString> info = std::nullopt;
        std::optional<QString> nickname = std::nullopt;
        std::optional<qint64> updateTime = std::nullopt;
    };
    // A copy with each given value replaced: user.copyWith({.nickname = name}).
    User copyWith(const Changes& changes) const;

    // The key material as upper-case hexadecimal; empty for an empty field, the field itself when it is
    // not valid base64. Never fail.
    QString prekeyPublicKeyHex() const;
    QString prekeySignatureHex() const;

    bool operator==(const User&) const = default;
};
