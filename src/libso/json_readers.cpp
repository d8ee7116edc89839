#include "libso/json_readers.h"

#include <cmath>

#include "libso/bridge_error.h"

namespace JsonRead {

namespace {

[[noreturn]] void wrongType(const char* expected) {
    throw BridgeError(QStringLiteral("Expected %1").arg(QLatin1String(expected)));
}

}  // namespace

bool boolean(const QJsonValue& v) {
    if (!v.isBool()) {
        wrongType("a boolean");
    }
    return v.toBool();
}

qint64 integer(const QJsonValue& v) {
    // 2^53: beyond it a JSON number no longer names one integer.
    constexpr double kLimit = 9007199254740992.0;
    const double d = v.toDouble();
    if (!v.isDouble() || std::trunc(d) != d || std::fabs(d) > kLimit) {
        wrongType("an integer");
    }
    return static_cast<qint64>(d);
}

std::optional<qint64> wholeNumberIn(const QJsonValue& v, qint64 min, qint64 max) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    // Written so that NaN fails too.
    if (!(d >= static_cast<double>(min) && d <= static_cast<double>(max)) || std::trunc(d) != d) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

double number(const QJsonValue& v) {
    if (!v.isDouble()) {
        wrongType("a number");
    }
    return v.toDouble();
}

QString text(const QJsonValue& v) {
    if (!v.isString()) {
        wrongType("text");
    }
    return v.toString();
}

QJsonObject object(const QJsonValue& v) {
    if (!v.isObject()) {
        wrongType("an object");
    }
    return v.toObject();
}

QJsonArray array(const QJsonValue& v) {
    if (!v.isArray()) {
        wrongType("a list");
    }
    return v.toArray();
}

}  // namespace JsonRead
