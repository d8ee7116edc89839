#include "libso/core_api_call.h"

#include <QJsonDocument>

#include "libso/bridge_error.h"
#include "models/json_text.h"

namespace CoreApi::detail {

QString json(const QJsonObject& body) {
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QString jsonList(const QJsonArray& body) {
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QJsonArray objectList(const QJsonValue& v) {
    const QJsonArray items = JsonRead::array(v);
    for (const auto& item : items) {
        // A whole number written with a fraction takes the shape of an object: it is none.
        if (!item.isObject() || JsonText::isFractionWritten(item)) {
            throw UnreadableReplyError(QStringLiteral("A list item is not an object"));
        }
    }
    return items;
}

QJsonObject objectOrEmpty(const QJsonValue& v) {
    return v.isNull() ? QJsonObject() : JsonRead::object(v);
}

}  // namespace CoreApi::detail
