/*
 * Pairs a full profile with the current user's relationship status, private remark and prekey
 * verification flag; copyWith replaces only the status and the remark.
 */
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "models/user.h"

// A profile with the current user's relationship to it.
struct UserDetailInfo {
    // Any other integer read from JSON is kept as it is and makes both isFriend and isBlocked
    // false.
    static constexpr int kNone = 0;
    static constexpr int kFriend = 1;
    static constexpr int kBlocked = 2;

    User user;
    int relationshipStatus = kNone;
    QString remark;
    bool prekeyVerified = false;

    // "user" is required.
    static UserDetailInfo fromJson(const QJsonObject& json);

    struct Changes {
        std::optional<int> relationshipStatus = std::nullopt;
        std::optional<QString> remark = std::nullopt;
    };
    UserDetailInfo copyWith(const Changes& changes) const;

    bool isFriend() const { return relationshipStatus == kFriend; }
    bool isBlocked() const { return relationshipStatus == kBlocked; }

    bool operator==(const UserDetailInfo&) const = default;
};
