#include <gtest/gtest.h>

#include "models/json_reader.h"
#include "models/user_simple_info.h"
#include "record_cases.h"

TEST(JsonReader, IntegersAreStrict) {
    const QJsonObject json = jsonObject(
        R"({"int":5,"zero":0,"neg":-3,"frac":5.5,"big":9223372036854775807,"over":9223372036854775808,)"
        R"("exp":1e3,"text":"5","flag":true,"wide":4294967296})");
    const JsonReader in("Fixture", json);
    EXPECT_EQ(in.int64("int"), 5);
    EXPECT_EQ(in.int64("zero", 9), 0);
    EXPECT_EQ(in.int64("neg"), -3);
    EXPECT_EQ(in.int64("big"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(in.int64("exp"), 1000);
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
