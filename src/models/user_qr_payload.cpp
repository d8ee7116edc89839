#include "models/user_qr_payload.h"

#include <QJsonDocument>
#include <QJsonObject>

QString UserQrPayload::encode() const {
    // QJsonObject orders its keys, and "type" sorts before "user_id".
    const QJsonObject object{{QStringLiteral("type"), QStringLiteral("user")},
                             {QStringLiteral("user_id"), userId}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
