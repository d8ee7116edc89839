#pragma once

#include <QString>
#include <optional>
#include <variant>

#include "models/group_invite_qr_payload.h"
#include "models/user_qr_payload.h"

// What a scanned QR code carries: a user's card or a group invitation.
class QrPayload {
public:
    explicit QrPayload(UserQrPayload user) : _value(std::move(user)) {}
    explicit QrPayload(GroupInviteQrPayload invite) : _value(std::move(invite)) {}

    // A user card for {"type":"user"} with a non-empty "user_id" (any value, in text form); an
    // invitation holding the scanned text unchanged for another object with both "link_id" and
    // "server_group_id"; nothing for anything else, an over-long text included. Never raises.
    static std::optional<QrPayload> parse(const QString& scanned);

    // Exactly one of the two is not null.
    const UserQrPayload* user() const { return std::get_if<UserQrPayload>(&_value); }
    const GroupInviteQrPayload* groupInvite() const { return std::get_if<GroupInviteQrPayload>(&_value); }

private:
    std::variant<UserQrPayload, GroupInviteQrPayload> _value;
};
