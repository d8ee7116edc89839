#include <gtest/gtest.h>

#include <cmath>

#include "models/json_reader.h"
#include "models/json_text.h"
#include "models/user_simple_info.h"
#include "record_cases.h"

TEST(JsonReader, IntegersAreStrict) {
    const QJsonObject json = jsonObject(
        R"({"int":5,"zero":0,"neg":-3,"frac":5.5,"big":9223372036854775807,"over":9223372036854775808,)"
        R"("text":"5","flag":true,"wide":4294967296})");
    const JsonReader in("Fixture", json);
    EXPECT_EQ(in.int64("int"), 5);
    EXPECT_EQ(in.int64("zero", 9), 0);
    EXPECT_EQ(in.int64("neg"), -3);
    EXPECT_EQ(in.int64("big"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(in.int64("absent", 4), 4);
    EXPECT_THROW(in.int64("frac"), RecordError);
    EXPECT_THROW(in.int64("over"), RecordError);
    EXPECT_THROW(in.int64("text"), RecordError);
    EXPECT_THROW(in.int64("flag"), RecordError);
    EXPECT_EQ(in.int64("wide"), 4294967296LL);
    EXPECT_THROW(in.integer("wide"), RecordError);  // beyond a 32-bit field
}

TEST(JsonReader, TextFormOfEveryJsonType) {
    const QJsonObject json =
        jsonObject(R"({"s":"a b","i":12,"d":1.5,"t":true,"f":false,"n":null,"o":{"k":[1]},"a":[1,"x"]})");
    struct Case {
        const char* key;
        const char* text;
    };
    for (const Case& c :
         {Case{"s", "a b"}, Case{"i", "12"}, Case{"d", "1.5"}, Case{"t", "true"}, Case{"f", "false"},
          Case{"n", "null"}, Case{"o", R"({"k":[1]})"}, Case{"a", R"([1,"x"])"}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(JsonReader::textFormOf(json.value(QLatin1String(c.key))), QLatin1String(c.text));
    }
}

TEST(JsonReader, ErrorNamesRecordAndKeyButNeverTheValue) {
    const QJsonObject json = jsonObject(R"({"secret":17})");
    try {
        JsonReader("Fixture", json).text("secret");
        FAIL() << "expected RecordError";
    } catch (const RecordError& error) {
        EXPECT_EQ(error.record(), QStringLiteral("Fixture"));
        EXPECT_EQ(error.key(), QStringLiteral("secret"));
        const std::string what = error.what();
        EXPECT_NE(what.find("Fixture"), std::string::npos);
        EXPECT_NE(what.find("secret"), std::string::npos);
        EXPECT_EQ(what.find("17"), std::string::npos);
    }
}

TEST(JsonReader, ListsFailWholeOnOneBadElement) {
    const QJsonObject json = jsonObject(
        R"({"users":[{"user_id":"a"},5],"texts":["a",1],"ints":[1,2.5],"good":[{"user_id":"a"},{"user_id":"b"}],)"
        R"("notList":{"0":1}})");
    const JsonReader in("Fixture", json);
    EXPECT_THROW(in.recordList<UserSimpleInfo>("users"), RecordError);
    EXPECT_THROW(in.textList("texts"), RecordError);
    EXPECT_THROW(in.integerList("ints"), RecordError);
    EXPECT_THROW(in.array("notList"), RecordError);
    EXPECT_EQ(in.recordList<UserSimpleInfo>("good").size(), 2);
    EXPECT_TRUE(in.recordList<UserSimpleInfo>("absent").isEmpty());
}

TEST(JsonReader, ParseObjectAcceptsOnlyObjects) {
    EXPECT_TRUE(JsonReader::parseObject(QStringLiteral(R"({"a":1})")).has_value());
    for (const char* text : {"", "[]", "1", "\"s\"", "{", "null", "{} trailing"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(JsonReader::parseObject(QString::fromUtf8(text)).has_value());
    }
}

// How a number was written decides whether an integer field takes it: a fraction or an exponent makes
// it no integer even when its value is whole, while the readers of numbers take every spelling.
TEST(JsonReader, WholeNumbersWrittenWithAFractionAreNoIntegers) {
    struct Case {
        const char* written;
        std::optional<qint64> integer;  // what an integer field reads; nothing when it refuses
        double number;                  // what a number field reads
        const char* textForm;
    };
    const Case cases[] = {
        {"5", 5, 5.0, "5"},
        {"-0", 0, 0.0, "0"},
        {"5.0", std::nullopt, 5.0, "5"},
        {"5e0", std::nullopt, 5.0, "5"},
        {"5E+0", std::nullopt, 5.0, "5"},
        {"50e-1", std::nullopt, 5.0, "5"},
        {"1e3", std::nullopt, 1000.0, "1000"},
        {"-0.0", std::nullopt, 0.0, "0"},
        {"1700000000000.0", std::nullopt, 1700000000000.0, "1700000000000"},
        {"5.5", std::nullopt, 5.5, "5.5"},
        {"9223372036854775807", std::numeric_limits<qint64>::max(), 9223372036854775807.0,
         "9223372036854775807"},
        {"9223372036854775808", std::nullopt, 9223372036854775808.0, "9223372036854776000"},
        {"1e300", std::nullopt, 1e300, "1e+300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const QByteArray text = QByteArray(R"({"v":)") + c.written + R"(,"list":[)" + c.written + "]}";
        const std::optional<QJsonObject> json = JsonText::parseObject(QByteArrayView(text));
        ASSERT_TRUE(json.has_value());
        const JsonReader in("Fixture", *json);
        if (c.integer) {
            EXPECT_EQ(in.int64("v"), *c.integer);
            EXPECT_EQ(JsonReader::integerOf(json->value(QLatin1String("v"))), c.integer);
        } else {
            EXPECT_THROW(in.int64("v"), RecordError);
            EXPECT_FALSE(JsonReader::integerOf(json->value(QLatin1String("v"))).has_value());
            EXPECT_THROW(in.integerList("list"), RecordError);
        }
        EXPECT_DOUBLE_EQ(in.number("v"), c.number);
        EXPECT_EQ(JsonReader::textFormOf(json->value(QLatin1String("v"))), QLatin1String(c.textForm));
        // Nothing that takes an object or a text mistakes the number for one.
        EXPECT_THROW(in.optionalObject("v"), RecordError);
        EXPECT_THROW(in.recordList<UserSimpleInfo>("list"), RecordError);
        EXPECT_THROW(in.text("v"), RecordError);
    }
}

// Text that is no JSON, or JSON out of a double's range, or a lone surrogate (which would stand for
// the form a fraction-written number takes), decodes to nothing.
TEST(JsonReader, TextThatIsNoJsonDecodesToNothing) {
    for (const char* text : {R"({"v":1e400})", R"({"v":-1e400})", R"({"v":"\udbff"})", R"({"\udbff":5})",
                             R"({"v":"\udc00x"})", R"({"v":01})", R"({"v":.5})", R"({"v":NaN})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(JsonText::parseObject(QByteArrayView(text)).has_value());
    }
    EXPECT_FALSE(JsonText::parseObject(QByteArrayView("{\"\xED\xAF\xBF\":5}")).has_value())
        << "a surrogate in bytes";
    // Nesting as deep as Qt's own reader goes is read; deeper is not.
    const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    EXPECT_TRUE(JsonText::parse(QByteArrayView(nested(1024))).has_value());
    EXPECT_FALSE(JsonText::parse(QByteArrayView(nested(1025))).has_value());
}

// What a text form writes of an object or a list shows its numbers as numbers.
TEST(JsonReader, TextFormOfAnObjectWritesItsNumbersPlainly) {
    const QJsonObject json = jsonObject(R"({"o":{"a":5.0,"b":[1e0,2.5,"x"]}})");
    EXPECT_EQ(JsonReader::textFormOf(json.value(QLatin1String("o"))),
              QLatin1String(R"({"a":5,"b":[1,2.5,"x"]})"));
}
