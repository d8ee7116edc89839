/*
 * Checks how EventDispatcher::parse turns a body of the form name:payload into a typed event. It
 * checks which bodies are dropped as an empty optional, and how each event keeps its payload: as
 * raw text, as a decoded JSON object, or as a list read into records. A list is all or nothing:
 * one unreadable record, or one integer written with a fraction or an exponent, drops the whole
 * event. Malformed UTF-8 in text is replaced, not dropped.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "libso/event_dispatcher.h"
#include "models/message.h"

TEST(EventDispatcher, BodiesThatAreDropped) {
    // Every body here must give no event: it is empty, has no colon, has an unknown or wrongly
    // cased name, has a payload of the wrong JSON shape, or names an event the client raises
    // itself.
    const char* dropped[] = {
        "",
        "stop:anything",
        "no colon at all",
        "NoSuchEvent:{}",
        "chatmessagenew:[]",     // names are case-sensitive
        "chatMessageNew:{}",     // not a list
        "chatMessageNew:[1]",    // not a list of objects
        "chatMessageNew:[1.0]",  // nor is a number written with a fraction
        "callIncoming:2.0",      // needs an object
        "apiResponse:not json",  // needs an object
        "callIncoming:[]",       // needs an object
        "uiThemeUpdate:",        // raised only by the client itself
        "pushRightPanel:x",
        "appResumed:",
    };
    for (const char* body : dropped) {
        EXPECT_FALSE(EventDispatcher::parse(QByteArray(body)).has_value()) << body;
    }
}

TEST(EventDispatcher, RawTextPayloadsStayText) {
    // The payload stays the exact text after the name's colon, although it is JSON and holds a
    // further colon of its own.
    const auto status = EventDispatcher::parse(R"(wsConnectStatus:{"status":2,"node":"a:1"})");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->type, GlobalEventType::wsConnectStatus);
    EXPECT_EQ(status->text(), QStringLiteral(R"({"status":2,"node":"a:1"})"));

    const auto empty = EventDispatcher::parse("conversationUpdate:");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->type, GlobalEventType::conversationUpdate);
    // An empty payload still gives an event, and its data is an empty QString rather than nothing.
    EXPECT_EQ(empty->data.typeId(), QMetaType::QString);
    EXPECT_EQ(empty->text(), QString());
}

TEST(EventDispatcher, InviteReceivedWithTextThatIsNotJsonIsAnEmptyMap) {
    // Text that is not JSON gives an empty object for this event instead of dropping it.
    const auto e = EventDispatcher::parse("groupInviteReceived:hello there");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, GlobalEventType::groupInviteReceived);
    EXPECT_TRUE(e->map().isEmpty());
    EXPECT_EQ(e->data.typeId(), QMetaType::QJsonObject);
}

TEST(EventDispatcher, ObjectPayloadsAreDecoded) {
    const auto e = EventDispatcher::parse(R"(apiResponse:{"request_id":"r1","result":{"code":0}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, GlobalEventType::apiResponse);
    EXPECT_EQ(e->map().value("request_id").toString(), QStringLiteral("r1"));
}

namespace {

// A message record with the fields the reader needs; its content field is itself JSON text.
QByteArray messageJson(const char* clientMessageId) {
    return QByteArray(R"({"id":1,"chat_id":"c","sender_id":"s","chat_type":"P","client_message_id":")") +
           clientMessageId +
           R"(","content":"{\"text\":\"hi\"}","content_type":"text","timestamp":1700000000000})";
}

}  // namespace

TEST(EventDispatcher, MessageListIsReadIntoRecordsOnce) {
    const auto e =
        EventDispatcher::parse("chatMessageNew:[" + messageJson("m1") + "," + messageJson("m2") + "]");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, GlobalEventType::chatMessageNew);
    const auto messages = e->as<QList<Message>>();
    ASSERT_EQ(messages.size(), 2);
    // The order of the list is kept: the second record is m2.
    EXPECT_EQ(messages[1].clientMessageId, QStringLiteral("m2"));
}

TEST(EventDispatcher, MessageListWithAnUnreadableMessageIsDropped) {
    // The second item lacks most fields, so the whole list is refused, not just that record.
    EXPECT_FALSE(EventDispatcher::parse("chatMessageNew:[" + messageJson("m1") + R"(,{"chat_id":"c"}])"));
}

// A number written with a fraction is no integer, however whole its value.
TEST(EventDispatcher, AMessageWhoseIntegerIsWrittenWithAFractionIsDropped) {
    for (const char* timestamp : {"1700000000000.0", "17e11"}) {
        SCOPED_TRACE(timestamp);
        QByteArray message = messageJson("m1");
        // 17e11 is the same value as 1700000000000 in exponent form; both spellings are refused
        // even so.
        message.replace("1700000000000", timestamp);
        EXPECT_FALSE(EventDispatcher::parse("chatMessageNew:[" + message + "]"));
    }
}

TEST(EventDispatcher, MalformedUtf8IsReplacedNotDropped) {
    // \xc3 opens a two-byte UTF-8 sequence that '!' does not continue, so it becomes U+FFFD and
    // the '!' survives.
    const auto e = EventDispatcher::parse(QByteArray("toastGeneral:caf\xc3") + QByteArray("!"));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->text().contains(QChar(0xFFFD)));
    EXPECT_TRUE(e->text().endsWith(QLatin1Char('!')));
}
