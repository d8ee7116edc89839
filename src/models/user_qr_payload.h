#pragma once

#include <QString>

// A user's card in a QR code.
struct UserQrPayload {
    QString userId;

    // {"type":"user","user_id":<id>}: compact, "type" first, no other keys.
    QString encode() const;

    bool operator==(const UserQrPayload&) const = default;
};
