#include "libso/json_readers.h"

#include <cmath>

#include "libso/bridge_error.h"
#include "models/json_text.h"

namespace JsonRead {

namespace {

[[noreturn]] void wrongType(const char* expected) {
    throw UnreadableReplyError(QStringLiteral("Expected %1").arg(QLatin1String(expected)));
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
    // Within a 64-bit integer before it is made one (2^63 itself is not: converting it is undefined),
    // then within the bounds as integers, since INT64_MAX as a double rounds up to 2^63. Written so
    // that NaN fails too.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!(d >= -kTwoTo63 && d < kTwoTo63) || std::trunc(d) != d) {
        return std::nullopt;
    }
    const auto whole = static_cast<qint64>(d);
    if (whole < min || whole > max) {
        return std::nullopt;
    }
    return whole;
}

double number(const QJsonValue& v) {
    const std::optional<double> d = JsonText::numberOf(v);
    if (!d) {
        wrongType("a number");
    }
    return *d;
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
    QJsonObject object = v.toObject();
    if (JsonText::isFractionWritten(object)) {
        wrongType("an object");
    }
    return object;
}

QJsonArray array(const QJsonValue& v) {
    if (!v.isArray()) {
        wrongType("a list");
    }
    return v.toArray();
}

}  // namespace JsonRead
