/*
 * Validates a QR invitation text on construction and stores it verbatim, so payload() returns
 * exactly the accepted input.
 */
#include "models/group_invite_qr_payload.h"

#include "models/invite_link.h"
#include "models/json_reader.h"
#include "models/record_error.h"

GroupInviteQrPayload::GroupInviteQrPayload(const QString& payload) : _payload(payload) {
    const QString record = QStringLiteral("GroupInviteQrPayload");
    // The size cap runs before parsing, so oversized text is never parsed.
    if (!InviteLink::isWithinLimit(payload)) {
        throw RecordError(record, {}, QStringLiteral("is too long"));
    }
    if (!JsonReader::parseObject(payload)) {
        throw RecordError(record, {}, QStringLiteral("must be a JSON object"));
    }
}
