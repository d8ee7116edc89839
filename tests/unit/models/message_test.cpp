/*
 * Checks the Message record end to end: which JSON value each key may hold when fromJson reads it,
 * what absent optional keys default to, which keys toJson writes, and the views derived from
 * content, metadata, asset fields and content_type. Most cases start from the valid kMinimal
 * fixture and change one thing. expectReadOutcomes swaps one key per case, and withContent
 * overwrites content fields after a good read. Fixtures are decoded by jsonObject, which keeps how
 * each number was written, so the reader can tell 7 from 7.0. No test shares state with another.
 */
#include <gtest/gtest.h>

#include "models/message.h"
#include "record_cases.h"

namespace {
// Holds exactly the seven keys the read table treats as required; removing any of them makes
// fromJson throw. Every optional key is left out so that its default can be observed.
constexpr const char* kMinimal =
    R"({"chat_id":"c1","sender_id":"u1","chat_type":"P","client_message_id":"m1",)"
    R"("content":"hi","content_type":"text","timestamp":1700000000000})";

// Reads kMinimal first and only then sets contentType and content, so content checks never go
// through fromJson's validation. Content is stored as raw text and parsed only by the accessors
// under test.
Message withContent(const QString& contentType, const QString& content) {
    Message message = Message::fromJson(jsonObject(kMinimal));
    message.contentType = contentType;
    message.content = content;
    return message;
}
}  // namespace

TEST(MessageRead, KeysAreRequiredOrDefaultedAndStrictlyTyped) {
    // The integer keys id and timestamp take only an integer literal: a string, a fraction, or any
    // other spelling of a whole number (7.0, 7e0, 17e11) is rejected, as is 1e30. id may also be
    // null or absent, but timestamp may be neither. server_ts, by contrast, accepts fractions,
    // null and 1700000000.0. metadata must be a string or null, never an object. The text keys
    // reject numbers, booleans, arrays and objects.
    expectReadOutcomes<Message>(kMinimal, {
                                              {"id", nullptr, true},
                                              {"id", "null", true},
                                              {"id", "7", true},
                                              {"id", "\"7\"", false},
                                              {"id", "7.5", false},
                                              {"id", "7.0", false},
                                              {"id", "7e0", false},
                                              {"chat_id", nullptr, false},
                                              {"chat_id", "null", false},
                                              {"chat_id", "42", false},
                                              {"sender_id", nullptr, false},
                                              {"chat_type", nullptr, false},
                                              {"client_message_id", nullptr, false},
                                              {"content", nullptr, false},
                                              {"content", "{}", false},
                                              {"content_type", nullptr, false},
                                              {"timestamp", nullptr, false},
                                              {"timestamp", "null", false},
                                              {"timestamp", "1700000000000.5", false},
                                              {"timestamp", "\"1700000000000\"", false},
                                              {"timestamp", "1e30", false},
                                              {"timestamp", "1700000000000.0", false},
                                              {"timestamp", "17e11", false},
                                              {"reply_to_message_id", "-1", true},
                                              {"reply_to_message_id", "true", false},
                                              {"delivered_at", "null", true},
                                              {"delivered_at", "0.25", false},
                                              {"delivered_at", "-0.0", false},
                                              {"reply_to_message_id", "-1.0", false},
                                              {"metadata", "null", true},
                                              {"metadata", "{}", false},
                                              {"status", "1", false},
                                              {"asset_file_id", "null", true},
                                              {"asset_file_id", "5", false},
                                              {"asset_status", "null", true},
                                              {"asset_status", "[]", false},
                                              {"thumbnail_file_id", "false", false},
                                              {"server_message_id", "\"s-1\"", true},
                                              {"server_message_id", "1", false},
                                              {"content_signature", "\"sig\"", true},
                                              {"content_signature", "null", true},
                                              {"content_signature", "12", false},
                                              {"server_ts", "1700000000.5", true},
                                              {"server_ts", "1700000000.0", true},
                                              {"server_ts", "null", true},
                                              {"server_ts", "\"1700000000\"", false},
                                          });
}

// Absent optional keys give id 0, reply and delivery values 0, empty metadata and status, and an
// assetStatus of "none". messageKey joins sender_id and client_message_id with a colon, so "u1"
// and "m1" give "u1:m1".
TEST(MessageRead, AbsentOptionalKeysTakeTheirDefaults) {
    const Message message = Message::fromJson(jsonObject(kMinimal));
    EXPECT_EQ(message.id, 0);
    EXPECT_EQ(message.timestamp, 1700000000000LL);
    EXPECT_EQ(message.replyToMessageId, 0);
    EXPECT_EQ(message.metadata, QString());
    EXPECT_EQ(message.status, QString());
    EXPECT_EQ(message.assetStatus, QStringLiteral("none"));
    EXPECT_EQ(message.deliveredAt, 0);
    EXPECT_EQ(message.messageKey(), QStringLiteral("u1:m1"));
}

// Nothing is normalised on read: the padded chat id keeps its spaces, and "IMAGE" does not match
// the lowercase type, so it falls back to text. A null asset_status takes the same "none" default
// as an absent one.
TEST(MessageRead, ValuesAreTakenAsTheyStand) {
    const Message message = Message::fromJson(jsonObject(
        R"({"id":9007199254740993,"chat_id":" C ","sender_id":"u1","chat_type":"G","client_message_id":"m1",)"
        R"("content":"x","content_type":"IMAGE","timestamp":5,"asset_status":null,"server_message_id":"s9",)"
        R"("delivered_at":6})"));
    EXPECT_EQ(message.id, 9007199254740993LL);  // beyond a double's exact range
    EXPECT_EQ(message.chatId, QStringLiteral(" C "));
    EXPECT_EQ(message.messageType(), MessageType::text);  // no case folding
    EXPECT_EQ(message.assetStatus, QStringLiteral("none"));
    EXPECT_EQ(message.serverMessageId, QStringLiteral("s9"));
    EXPECT_EQ(message.deliveredAt, 6);
}

// toJson writes the fourteen keys listed below and nothing else, so serverMessageId and
// deliveredAt are not written and come back as defaults after a round trip.
TEST(MessageWrite, WritesTheFourteenResendKeysAndRoundTrips) {
    Message message = Message::fromJson(jsonObject(kMinimal));
    message.id = 3;
    message.replyToMessageId = -1;
    message.serverMessageId = QStringLiteral("srv");
    message.deliveredAt = 99;
    const QJsonObject json = message.toJson();
    EXPECT_EQ(sortedKeys(json),
              sortedList({"id", "chat_id", "chat_type", "sender_id", "client_message_id", "content",
                          "content_type", "timestamp", "reply_to_message_id", "metadata", "status",
                          "asset_file_id", "asset_status", "thumbnail_file_id"}));
    // QJsonValue reports every JSON number as a double, so this only confirms that timestamp is
    // written as a number rather than as text.
    EXPECT_TRUE(json.value(QLatin1String("timestamp")).isDouble());

    Message back = Message::fromJson(json);
    EXPECT_EQ(back.serverMessageId, QString());
    EXPECT_EQ(back.deliveredAt, 0);
    // Putting back the two values toJson drops lets the whole-object comparison check that every
    // written key survived the round trip.
    back.serverMessageId = message.serverMessageId;
    back.deliveredAt = message.deliveredAt;
    EXPECT_EQ(back, message);
}

// When content is not a JSON object, or is an object whose image, poll or burn_ttl part has the
// wrong shape, the whole raw string becomes the text and no other field is read. Even a valid
// "text":"t" beside a bad part is ignored.
TEST(MessageParsedContent, FallsBackToTheRawTextWithDefaultParts) {
    struct Case {
        const char* content;
        const char* expectedText;
    };
    const Case cases[] = {
        {"", ""},
        {"just words", "just words"},
        {"[1,2]", "[1,2]"},
        {"\"quoted\"", "\"quoted\""},
        {R"({"text":"t","image":"not an object"})", R"({"text":"t","image":"not an object"})"},
        {R"({"text":"t","poll":{"vote_counts":{"x":1}}})", R"({"text":"t","poll":{"vote_counts":{"x":1}}})"},
        {R"({"text":"t","burn_ttl":1.5})", R"({"text":"t","burn_ttl":1.5})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const MessageContent parsed =
            withContent(QStringLiteral("text"), QString::fromUtf8(c.content)).parsedContent();
        // Starting from a default MessageContent and setting only text makes the equality fail if
        // any other field was filled in.
        MessageContent expected;
        expected.text = QString::fromUtf8(c.expectedText);
        EXPECT_EQ(parsed, expected);
    }
}

// A well-formed content object fills the image part and burn_ttl. contentMap gives the same parsed
// object. For a JSON array or non-JSON text, contentMap is empty rather than holding a fallback.
TEST(MessageParsedContent, ReadsAContentObjectAndContentMap) {
    const Message message =
        withContent(QStringLiteral("image"),
                    QStringLiteral(R"({"text":"","image":{"file_ext":".png","width":3},"burn_ttl":30})"));
    const MessageContent parsed = message.parsedContent();
    EXPECT_EQ(parsed.image.fileExt, QStringLiteral(".png"));
    EXPECT_EQ(parsed.image.width, 3);
    EXPECT_EQ(parsed.burnTtl, 30);
    EXPECT_EQ(message.contentMap().value(QLatin1String("burn_ttl")).toInt(), 30);
    EXPECT_TRUE(withContent(QStringLiteral("text"), QStringLiteral("[1]")).contentMap().isEmpty());
    EXPECT_TRUE(withContent(QStringLiteral("text"), QStringLiteral("plain")).contentMap().isEmpty());
}

// parsedMetadata gives nothing for empty text, malformed JSON, a non-object, or an object whose
// known keys have the wrong type, such as processed as text or failed_err as a number. A
// well-typed reply_metadata object yields a value whose isReply is true.
TEST(MessageParsedMetadata, GivesNothingForEmptyUndecodableOrUnreadableMetadata) {
    Message message = Message::fromJson(jsonObject(kMinimal));
    for (const char* metadata :
         {"", "{", "[]", "\"x\"", R"({"processed":"yes"})", R"({"asset":{"failed_err":1}})"}) {
        SCOPED_TRACE(metadata);
        message.metadata = QString::fromUtf8(metadata);
        EXPECT_FALSE(message.parsedMetadata().has_value());
    }
    message.metadata =
        QStringLiteral(R"({"reply_metadata":{"reply_to_client_message_id":"q1"},"burn_expire_at":5})");
    const std::optional<MessageMetadata> parsed = message.parsedMetadata();
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->isReply());
}

// One content object carries all four parts, each with a different extension, so the result shows
// which part was chosen. contentType "video" gives ".mp4", while text and poll have no part and
// give an empty string.
TEST(MessageAsset, ExtensionComesFromThePartOfTheContentType) {
    const QString content = QStringLiteral(
        R"({"image":{"file_ext":".jpg"},"video":{"file_ext":".mp4"},"voice":{"file_ext":".m4a"},)"
        R"("file":{"file_ext":".pdf"}})");
    struct Case {
        const char* contentType;
        const char* extension;
    };
    for (const Case& c : {Case{"image", ".jpg"}, Case{"video", ".mp4"}, Case{"voice", ".m4a"},
                          Case{"file", ".pdf"}, Case{"text", ""}, Case{"poll", ""}}) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(withContent(QLatin1String(c.contentType), content).assetExtension(),
                  QLatin1String(c.extension));
    }
    // Unparsable content, or a file_ext that is not a string, gives an empty extension instead of
    // throwing.
    EXPECT_EQ(withContent(QStringLiteral("image"), QStringLiteral("not json")).assetExtension(), QString());
    EXPECT_EQ(
        withContent(QStringLiteral("image"), QStringLiteral(R"({"image":{"file_ext":7}})")).assetExtension(),
        QString());
}

// isImageReady needs all three of: content type image, assetStatus "done", and a non-empty
// assetFileId. Each step breaks exactly one condition and restores the one broken before it.
TEST(MessageAsset, ImageIsReadyOnlyWhenDoneWithAFile) {
    Message message = withContent(QStringLiteral("image"), QStringLiteral("{}"));
    message.assetStatus = QStringLiteral("done");
    message.assetFileId = QStringLiteral("f1");
    EXPECT_TRUE(message.isImageReady());
    message.assetFileId.clear();
    EXPECT_FALSE(message.isImageReady());
    message.assetFileId = QStringLiteral("f1");
    message.assetStatus = QStringLiteral("downloading");
    EXPECT_FALSE(message.isImageReady());
    message.assetStatus = QStringLiteral("done");
    message.contentType = QStringLiteral("video");
    EXPECT_FALSE(message.isImageReady());
}

// fromValue matches the wire string exactly, so an underscore spelling, a different letter case,
// an empty string or any unknown name all give text.
TEST(MessageTypeLookup, MatchesWireStringsExactlyAndDefaultsToText) {
    struct Case {
        const char* wire;
        MessageType::Value expected;
    };
    for (const Case& c : {Case{"group.created", MessageType::groupCreated},
                          Case{"group_created", MessageType::text}, Case{"contact", MessageType::text},
                          Case{"poll", MessageType::text}, Case{"system", MessageType::text},
                          Case{"", MessageType::text}, Case{"friend_request", MessageType::friendRequest},
                          Case{"recalled", MessageType::recalled}, Case{"Video", MessageType::text}}) {
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(MessageType::fromValue(QString::fromLatin1(c.wire)), c.expected);
    }
    // The loop assumes the Value enumerators run without gaps from 0 to count - 1. It checks that
    // each enumerator's wire string maps back to itself.
    for (int i = 0; i < MessageType::count; ++i) {
        const MessageType type(static_cast<MessageType::Value>(i));
        EXPECT_EQ(MessageType::fromValue(QString(type.value())), type) << type.value().data();
    }
    // toString gives the enumerator name with a "MessageType." prefix, which can differ from the
    // wire string that value() returns.
    EXPECT_EQ(MessageType(MessageType::groupCreated).toString(), QStringLiteral("MessageType.groupCreated"));
    EXPECT_EQ(MessageType(MessageType::groupCreated).value(), QLatin1String("group.created"));
}
