#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The strict reader every record uses on the JSON that crosses the bridge. An absent key and a null
// read alike (as the fallback); a present value of another JSON type raises RecordError naming the
// record and the key. Integers are strict: a number with a fraction, or one outside the field's range,
// is not an integer, and neither is a whole number written with a fraction (5.0, 5e0) when the object
// was decoded by JsonText, as everything from the bridge is.
class JsonReader {
public:
    // `record` names the record in error messages; it must outlive the reader (a string literal).
    JsonReader(const char* record, const QJsonObject& object) : _record(record), _object(object) {}

    QString text(const char* key, const QString& fallback = {}) const;
    std::optional<QString> optionalText(const char* key) const;
    QString requiredText(const char* key) const;

    // Accepts any JSON value and keeps its text form (a number 12 gives "12"); see textFormOf.
    QString textForm(const char* key, const QString& fallback = {}) const;
    std::optional<QString> optionalTextForm(const char* key) const;

    qint64 int64(const char* key, qint64 fallback = 0) const;
    std::optional<qint64> optionalInt64(const char* key) const;
    qint64 requiredInt64(const char* key) const;
    int integer(const char* key, int fallback = 0) const;

    // Any JSON number, integer or not, however it was written.
    double number(const char* key, double fallback = 0.0) const;
    bool boolean(const char* key, bool fallback = false) const;

    std::optional<QJsonObject> optionalObject(const char* key) const;
    QJsonObject requiredObject(const char* key) const;
    // The list under `key` (empty when absent or null); it must be a JSON array.
    QJsonArray array(const char* key) const;

    QStringList textList(const char* key) const;
    QList<int> integerList(const char* key) const;

    // The nested record under `key`, read by T::fromJson, or nothing when absent or null.
    template <typename T>
    std::optional<T> optionalRecord(const char* key) const {
        std::optional<QJsonObject> object = optionalObject(key);
        if (!object) {
            return std::nullopt;
        }
        return T::fromJson(*object);
    }

    // The nested record under `key`, or `fallback` when absent or null.
    template <typename T>
    T record(const char* key, const T& fallback = T{}) const {
        std::optional<T> value = optionalRecord<T>(key);
        return value ? std::move(*value) : fallback;
    }

    // A list of records: every element must be an object readable by T::fromJson, so one bad element
    // fails the whole list.
    template <typename T>
    QList<T> recordList(const char* key) const {
        const QJsonArray items = array(key);
        QList<T> out;
        out.reserve(items.size());
        for (const QJsonValue& item : items) {
            if (!isObject(item)) {
                fail(key, "must hold only objects");
            }
            out.append(T::fromJson(item.toObject()));
        }
        return out;
    }

    [[noreturn]] void fail(const char* key, const char* problem) const;

    // The value as an integer, or nothing when it is not a JSON integer with a 64-bit value.
    static std::optional<qint64> integerOf(const QJsonValue& value);
    // The text form of any JSON value: a string as it stands, numbers in decimal (shortest form for
    // non-integers), "true"/"false", "null", and compact JSON for objects and lists.
    static QString textFormOf(const QJsonValue& value);
    // Decodes JSON text that must be an object (with JsonText); nothing for anything else. Never raises.
    static std::optional<QJsonObject> parseObject(const QString& jsonText);
    // A JSON object, not the form a whole number written with a fraction takes.
    static bool isObject(const QJsonValue& value);

private:
    // The value under `key`, or nothing when absent or null.
    std::optional<QJsonValue> present(const char* key) const;
    // The same, and raises `problem` when the value fails `isType`.
    std::optional<QJsonValue> presentAs(const char* key, bool (QJsonValue::*isType)() const,
                                        const char* problem) const;

    const char* _record;
    QJsonObject _object;  // implicitly shared: a copy is cheap and cannot dangle
};
