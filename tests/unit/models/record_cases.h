#pragma once

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <initializer_list>

#include "models/json_text.h"
#include "models/record_error.h"

// Small JSON fixtures for the record tests.

// Decoded as the bridge decodes what crosses it, so a number keeps how it was written.
inline QJsonObject jsonObject(const char* text) {
    const std::optional<QJsonObject> object = JsonText::parseObject(QByteArrayView(text));
    EXPECT_TRUE(object.has_value()) << "fixture is not a JSON object: " << text;
    return object.value_or(QJsonObject{});
}

// One key of a fixture changed: `value` is JSON text, or nullptr to remove the key.
struct KeyCase {
    const char* key;
    const char* value;
    bool reads;
};

inline QJsonObject withKey(QJsonObject base, const KeyCase& change) {
    if (change.value == nullptr) {
        base.remove(QLatin1String(change.key));
    } else {
        const QByteArray wrapped = QByteArray("{\"v\":") + change.value + "}";
        base.insert(QLatin1String(change.key), jsonObject(wrapped.constData()).value(QLatin1String("v")));
    }
    return base;
}

inline std::string describe(const KeyCase& change) {
    return std::string(change.key) + " = " + (change.value ? change.value : "(absent)");
}

// Reads `base` with each change applied and checks that it reads or raises RecordError as the case says.
template <typename T>
void expectReadOutcomes(const char* base, std::initializer_list<KeyCase> cases) {
    const QJsonObject fixture = jsonObject(base);
    for (const KeyCase& change : cases) {
        SCOPED_TRACE(describe(change));
        const QJsonObject input = withKey(fixture, change);
        if (change.reads) {
            EXPECT_NO_THROW(T::fromJson(input));
        } else {
            EXPECT_THROW(T::fromJson(input), RecordError);
        }
    }
}

inline QStringList sortedKeys(const QJsonObject& object) {
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

inline QStringList sortedList(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* name : names) {
        out.append(QLatin1String(name));
    }
    out.sort();
    return out;
}
