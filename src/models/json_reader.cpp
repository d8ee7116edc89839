/*
 * Implements the strict record reader. Every typed getter starts from present, which folds absent
 * and null into nothing, then checks the JSON type through presentAs or converts through
 * integerOf, textFormOf or JsonText::numberOf. A mismatch goes through fail, which throws
 * RecordError, so a getter either returns a value of the asked type or does not return. The
 * integer getters build on optionalInt64: int64 adds a fallback, requiredInt64 a requirement,
 * integer a range check down to int.
 */
#include "models/json_reader.h"

#include <QLocale>
#include <limits>

#include "models/json_text.h"
#include "models/record_error.h"

std::optional<QJsonValue> JsonReader::present(const char* key) const {
    const QJsonValue value = _object.value(QLatin1String(key));
    // A null value counts as absent, so {"k": null} and {} give every getter the same fallback.
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    return value;
}

std::optional<QJsonValue> JsonReader::presentAs(const char* key, bool (QJsonValue::*isType)() const,
                                                const char* problem) const {
    std::optional<QJsonValue> value = present(key);
    // Calling through the member pointer lets one helper serve isString, isBool, isObject and
    // isArray.
    if (value && !((*value).*isType)()) {
        fail(key, problem);
    }
    return value;
}

bool JsonReader::isObject(const QJsonValue& value) {
    // A number written with a fraction takes an object form, so QJsonValue::isObject alone would
    // accept it; this check excludes it.
    return value.isObject() && !JsonText::isFractionWritten(value);
}

void JsonReader::fail(const char* key, const char* problem) const {
    throw RecordError(QLatin1String(_record), QLatin1String(key), QLatin1String(problem));
}

QString JsonReader::text(const char* key, const QString& fallback) const {
    std::optional<QString> value = optionalText(key);
    return value ? std::move(*value) : fallback;
}

std::optional<QString> JsonReader::optionalText(const char* key) const {
    const std::optional<QJsonValue> value = presentAs(key, &QJsonValue::isString, "must be a text");
    return value ? std::optional<QString>(value->toString()) : std::nullopt;
}

QString JsonReader::requiredText(const char* key) const {
    std::optional<QString> value = optionalText(key);
    if (!value) {
        fail(key, "is required");
    }
    // fail is [[noreturn]], so this dereference runs only with a value; the same holds in
    // requiredInt64 and requiredObject.
    return std::move(*value);
}

QString JsonReader::textForm(const char* key, const QString& fallback) const {
    // No type check here: any present value, even an object or list, is accepted and converted.
    const std::optional<QJsonValue> value = present(key);
    return value ? textFormOf(*value) : fallback;
}

std::optional<QString> JsonReader::optionalTextForm(const char* key) const {
    const std::optional<QJsonValue> value = present(key);
    if (!value) {
        return std::nullopt;
    }
    return textFormOf(*value);
}

qint64 JsonReader::int64(const char* key, qint64 fallback) const {
    return optionalInt64(key).value_or(fallback);
}

std::optional<qint64> JsonReader::optionalInt64(const char* key) const {
    const std::optional<QJsonValue> value = present(key);
    if (!value) {
        return std::nullopt;
    }
    const std::optional<qint64> number = integerOf(*value);
    // A present value that is not a whole 64-bit number raises rather than falling back, e.g. the
    // string "12" or 1.5.
    if (!number) {
        fail(key, "must be an integer");
    }
    return number;
}

qint64 JsonReader::requiredInt64(const char* key) const {
    const std::optional<qint64> value = optionalInt64(key);
    if (!value) {
        fail(key, "is required");
    }
    return *value;
}

int JsonReader::integer(const char* key, int fallback) const {
    const std::optional<qint64> value = optionalInt64(key);
    if (!value) {
        return fallback;
    }
    // Range is checked on the 64-bit value before narrowing, so 3000000000 raises instead of
    // wrapping to a negative int.
    if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        fail(key, "is out of range");
    }
    return static_cast<int>(*value);
}

double JsonReader::number(const char* key, double fallback) const {
    const std::optional<QJsonValue> value = present(key);
    if (!value) {
        return fallback;
    }
    const std::optional<double> number = JsonText::numberOf(*value);
    if (!number) {
        fail(key, "must be a number");
    }
    return *number;
}

bool JsonReader::boolean(const char* key, bool fallback) const {
    const std::optional<QJsonValue> value = presentAs(key, &QJsonValue::isBool, "must be a boolean");
    return value ? value->toBool() : fallback;
}

std::optional<QJsonObject> JsonReader::optionalObject(const char* key) const {
    const std::optional<QJsonValue> value = presentAs(key, &QJsonValue::isObject, "must be an object");
    // The second check also rejects a fraction-written number, which passes QJsonValue::isObject.
    if (value && !isObject(*value)) {
        fail(key, "must be an object");
    }
    return value ? std::optional<QJsonObject>(value->toObject()) : std::nullopt;
}

QJsonObject JsonReader::requiredObject(const char* key) const {
    std::optional<QJsonObject> value = optionalObject(key);
    if (!value) {
        fail(key, "is required");
    }
    return std::move(*value);
}

QJsonArray JsonReader::array(const char* key) const {
    const std::optional<QJsonValue> value = presentAs(key, &QJsonValue::isArray, "must be a list");
    // Absent or null gives an empty list, so textList and integerList yield empty lists too.
    return value ? value->toArray() : QJsonArray{};
}

QStringList JsonReader::textList(const char* key) const {
    const QJsonArray items = array(key);
    QStringList out;
    out.reserve(items.size());
    for (const QJsonValue& item : items) {
        // One non-string element, even a number, fails the whole list rather than being skipped.
        if (!item.isString()) {
            fail(key, "must hold only texts");
        }
        out.append(item.toString());
    }
    return out;
}

QList<int> JsonReader::integerList(const char* key) const {
    const QJsonArray items = array(key);
    QList<int> out;
    out.reserve(items.size());
    for (const QJsonValue& item : items) {
        // Each element gets the same whole-number and int-range test as integer(), e.g. [1, 2.5]
        // fails on 2.5.
        const std::optional<qint64> number = integerOf(item);
        if (!number || *number < std::numeric_limits<int>::min() ||
            *number > std::numeric_limits<int>::max()) {
            fail(key, "must hold only integers");
        }
        out.append(static_cast<int>(*number));
    }
    return out;
}

std::optional<qint64> JsonReader::integerOf(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // toInteger answers its default for a fraction or a value beyond 64 bits; two defaults tell a
    // genuine 0 from a refusal without a second look at the double.
    const qint64 number = value.toInteger(0);
    // For 0 both calls give 0 and the value is kept; for 2.5 the first gives 0 and the second 1,
    // so it is refused.
    if (number != 0 || value.toInteger(1) == 0) {
        return number;
    }
    return std::nullopt;
}

QString JsonReader::textFormOf(const QJsonValue& value) {
    // Checked before the switch because a fraction-written number would otherwise fall into the
    // Object case and print as compact JSON.
    if (JsonText::isFractionWritten(value)) {
        // The number's own text form; its inner value is what Qt would have kept for it.
        return textFormOf(value.toObject().begin().value());
    }
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: {
            // Whole numbers print without exponent or fraction, e.g. 1e15 as "1000000000000000".
            if (const std::optional<qint64> number = integerOf(value)) {
                return QString::number(*number);
            }
            // Other numbers use the shortest text that reads back to the same double, e.g. 0.1
            // stays "0.1".
            return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        }
        case QJsonValue::Object:
        case QJsonValue::Array:
            return QString::fromUtf8(JsonText::compactText(value));
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            break;
    }
    return QStringLiteral("null");
}

std::optional<QJsonObject> JsonReader::parseObject(const QString& jsonText) {
    return JsonText::parseObject(jsonText);
}
