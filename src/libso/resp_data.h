#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <climits>
#include <concepts>
#include <functional>
#include <optional>

#include "libso/bridge_error.h"
#include "libso/json_readers.h"

// The reply of a core-library method: code 0 is success; data is present only when the reply carried
// a non-null "data".
template <typename T>
struct RespData {
    int code = 0;
    QString message;
    std::optional<T> data;

    using Parser = std::function<T(const QJsonValue&)>;

    bool ok() const { return code == 0; }
    // The core has no such method (a core with fewer methods than this client knows): its code for
    // that, or its text.
    bool unknownMethod() const {
        return code == kUnknownMethodCode || message.startsWith(QLatin1String("unknown method"));
    }
    static constexpr int kUnknownMethodCode = 404;

    // Throws BridgeError when "code" is not an integer or "message" not text; the parser's own
    // exceptions pass through to the caller.
    static RespData fromMap(const QJsonObject& map, const Parser& parser) {
        RespData r;
        const QJsonValue code = map.value(QLatin1String("code"));
        if (!code.isUndefined() && !code.isNull()) {
            const auto whole = JsonRead::wholeNumberIn(code, INT_MIN, INT_MAX);
            if (!whole) {
                throw UnreadableReplyError(QStringLiteral("Reply code is not an integer"));
            }
            r.code = static_cast<int>(*whole);
        }
        const QJsonValue message = map.value(QLatin1String("message"));
        if (!message.isUndefined() && !message.isNull()) {
            if (!message.isString()) {
                throw UnreadableReplyError(QStringLiteral("Reply message is not text"));
            }
            r.message = message.toString();
        }
        const QJsonValue data = map.value(QLatin1String("data"));
        if (!data.isUndefined() && !data.isNull() && parser) {
            r.data = parser(data);
        }
        return r;
    }

    // {"code", "message", "data"}; data is written with its toJson() or as a JSON value.
    QJsonObject toJson() const {
        QJsonObject o{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
        if (!data) {
            o.insert(QStringLiteral("data"), QJsonValue::Null);
        } else if constexpr (requires(const T& t) { t.toJson(); }) {
            o.insert(QStringLiteral("data"), data->toJson());
        } else {
            o.insert(QStringLiteral("data"), QJsonValue(*data));
        }
        return o;
    }
};

// A reply whose data nobody reads: only code and message.
struct NoData {
    QJsonValue toJson() const { return QJsonValue::Null; }
};
using RespStatus = RespData<NoData>;

inline RespStatus respStatusFromMap(const QJsonObject& map) {
    return RespStatus::fromMap(map, nullptr);
}
