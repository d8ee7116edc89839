#pragma once

#include <QString>

// A group invitation in a QR code: the invitation JSON text exactly as the core library issued it,
// never re-encoded.
class GroupInviteQrPayload {
public:
    // Raises RecordError unless `payload` is a JSON object within the invitation size limit.
    explicit GroupInviteQrPayload(const QString& payload);

    // The QR text.
    const QString& payload() const { return _payload; }

    bool operator==(const GroupInviteQrPayload&) const = default;

private:
    QString _payload;
};
