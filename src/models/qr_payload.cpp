/*
 * Turns scanned QR text into a user card or a group invitation. The length check runs before any
 * JSON parsing, and then the "type" field decides which kind it is.
 */
#include "models/qr_payload.h"

#include <QJsonObject>

#include "models/invite_link.h"
#include "models/json_reader.h"

std::optional<QrPayload> QrPayload::parse(const QString& scanned) {
    if (!InviteLink::isWithinLimit(scanned)) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> object = JsonReader::parseObject(scanned);
    if (!object) {
        return std::nullopt;
    }
    // An object typed "user" is never tried as an invitation, even when it also has invitation
    // keys; {"type":"user","user_id":null} gives nothing.
    if (object->value(QLatin1String("type")) == QLatin1String("user")) {
        const QJsonValue id = object->value(QLatin1String("user_id"));
        const QString userId = id.isUndefined() || id.isNull() ? QString() : JsonReader::textFormOf(id);
        if (userId.isEmpty()) {
            return std::nullopt;
        }
        return QrPayload(UserQrPayload{userId});
    }
    if (InviteLink::hasInvitationKeys(*object)) {
        return QrPayload(GroupInviteQrPayload(scanned));
    }
    return std::nullopt;
}
