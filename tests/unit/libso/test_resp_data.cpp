/*
 * Tests RespData::fromMap, which turns a reply map into a code, a message and optional data, and
 * JsonRead::wholeNumberIn, which accepts a JSON value only if it is a whole number within
 * inclusive bounds. Counting parsers show whether data ever reached the parse function, and each
 * refused map or value is printed as JSON so a failure shows which one passed.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>

#include "libso/json_readers.h"
#include "libso/resp_data.h"

namespace {

// Builds an object from pairs in order; a repeated key keeps its last value.
QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> items) {
    QJsonObject o;
    for (const auto& [k, v] : items) {
        o.insert(k, v);
    }
    return o;
}

}  // namespace

TEST(RespData, EmptyObjectIsSuccessWithoutData) {
    // With no fields at all, the result is code 0 and an empty message, and the parser is never
    // called.
    int parsed = 0;
    const auto r = RespData<QString>::fromMap({}, [&](const QJsonValue& v) {
        ++parsed;
        return v.toString();
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, QString());
    EXPECT_FALSE(r.data.has_value());
    EXPECT_EQ(parsed, 0);
}

TEST(RespData, NullDataNeverReachesTheParser) {
    int parsed = 0;
    // Null data is treated as no data, whatever the code, so the parser never sees it.
    const auto r = RespData<QString>::fromMap(
        obj({{"code", 3}, {"message", "nope"}, {"data", QJsonValue::Null}}), [&](const QJsonValue& v) {
            ++parsed;
            return v.toString();
        });
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.message, QStringLiteral("nope"));
    EXPECT_FALSE(r.data.has_value());
    EXPECT_EQ(parsed, 0);
}

TEST(RespData, ParsesPresentData) {
    const auto r = RespData<qint64>::fromMap(obj({{"code", 0}, {"data", 42}}), &JsonRead::integer);
    ASSERT_TRUE(r.data.has_value());
    EXPECT_EQ(*r.data, 42);
}

TEST(RespData, WrongTypesRaise) {
    // The code must be an integer that fits: 2147483648.0 is one past INT_MAX, and 1e19 is past
    // INT64_MAX (about 9.22e18). A numeric message and data the integer parser refuses must also
    // throw.
    const std::vector<QJsonObject> bad = {
        obj({{"code", "0"}}),
        obj({{"code", 1.5}}),
        // Past the range of every integer type: refused before any conversion.
        obj({{"code", 1e300}}),
        obj({{"code", -1e300}}),
        obj({{"code", 2147483648.0}}),
        obj({{"code", 1e19}}),
        obj({{"message", 7}}),
        obj({{"data", 1.5}}),  // the integer parser refuses a fraction
        obj({{"data", "12"}}),
    };
    for (const auto& map : bad) {
        EXPECT_THROW(RespData<qint64>::fromMap(map, &JsonRead::integer), std::exception)
            << QJsonDocument(map).toJson().constData();
    }
}

TEST(RespData, ToJsonWritesAllThreeFields) {
    // An absent data field is still written, as null, so toJson always carries all three keys.
    RespData<QString> r;
    r.code = 5;
    r.message = QStringLiteral("m");
    EXPECT_EQ(r.toJson(), obj({{"code", 5}, {"message", "m"}, {"data", QJsonValue::Null}}));
    r.data = QStringLiteral("d");
    EXPECT_EQ(r.toJson().value("data"), QJsonValue("d"));
}

// A whole number within bounds: the bounds hold as integers, and a value a 64-bit integer cannot
// hold is refused rather than converted (2^63 compares equal to INT64_MAX as a double).
TEST(JsonRead, WholeNumbersWithinBoundsOnly) {
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    struct Case {
        QJsonValue value;
        qint64 min;
        qint64 max;
        std::optional<qint64> expected;
    };
    // Bounds are inclusive (-36500 is accepted). 2^63 is refused, while -2^63 is exactly INT64_MIN
    // and accepted. 2^32 is past INT_MAX, and 2^53 is one above its max of 2^53-1.
    const Case cases[] = {
        {5, 0, 10, 5},
        {-36500, -36500, 36500, -36500},
        {36501, -36500, 36500, std::nullopt},
        {2.5, 0, 10, std::nullopt},
        {QStringLiteral("5"), 0, 10, std::nullopt},
        {std::nan(""), kMin, kMax, std::nullopt},
        {9223372036854775808.0, kMin, kMax, std::nullopt},
        {-9223372036854775808.0, kMin, kMax, kMin},
        {1e300, kMin, kMax, std::nullopt},
        {4294967296.0, INT_MIN, INT_MAX, std::nullopt},
        {9007199254740992.0, 0, 9007199254740991, std::nullopt},
    };
    for (const Case& c : cases) {
        // The value is wrapped in an array because QJsonDocument holds only an array or an object.
        EXPECT_EQ(JsonRead::wholeNumberIn(c.value, c.min, c.max), c.expected)
            << QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString();
    }
}
