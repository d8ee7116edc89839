/*
 * Tests MessageMetadata reading and writing. Reading is lenient about shape: a reply, asset,
 * failure or reaction value of the wrong kind gives an empty value. Wrong scalars inside, such as
 * a numeric failed_err or a non-boolean processed, make the read fail. Writing emits the reply and
 * adds sent_failed and processed only when set, while reactions and the asset failure are not
 * written.
 */
#include <gtest/gtest.h>

#include "models/message_metadata.h"
#include "record_cases.h"

TEST(MessageMetadataRead, UnexpectedShapesGiveEmptyValuesButWrongScalarsRaise) {
    // A number given for a text field such as reply_to_sender_id or sent_failed is accepted as
    // text, while a failed_err of 404 fails. processed accepts only a boolean or null, refusing
    // "yes" and 1.
    expectReadOutcomes<MessageMetadata>("{}", {
                                                  {"reply_metadata", "\"x\"", true},
                                                  {"reply_metadata", "[1]", true},
                                                  {"reply_metadata", R"({"reply_to_sender_id":5})", true},
                                                  {"asset", "3", true},
                                                  {"asset", R"({"failed_err":null})", true},
                                                  {"asset", R"({"failed_err":404})", false},
                                                  {"sent_failed", "3", true},
                                                  {"sent_failed", "{}", true},
                                                  {"processed", "null", true},
                                                  {"processed", "true", true},
                                                  {"processed", "\"yes\"", false},
                                                  {"processed", "1", false},
                                                  {"reactions", "[]", true},
                                                  {"reactions", "\"x\"", true},
                                              });
}

TEST(MessageMetadataRead, ReadsReplyFailureAndReactions) {
    // Within reactions, a user map gives the set of its keys, and a bare count of 5 is skipped,
    // leaving only the first emoji's entry.
    const MessageMetadata metadata = MessageMetadata::fromJson(jsonObject(
        R"({"reply_metadata":{"reply_to_sender_id":12,"reply_to_client_message_id":"m1"},)"
        R"("sent_failed":3,"processed":true,"reactions":{"👍":{"u1":1,"u2":1},"❤️":5},"burn_expire_at":99})"));
    EXPECT_EQ(metadata.reply.replyToSenderId, QStringLiteral("12"));
    EXPECT_TRUE(metadata.isReply());
    EXPECT_EQ(metadata.sentFailed, QStringLiteral("3"));
    EXPECT_TRUE(metadata.processed);
    const MessageMetadata::Reactions expected{
        {QStringLiteral("👍"), {QStringLiteral("u1"), QStringLiteral("u2")}}};
    EXPECT_EQ(metadata.reactions, expected);

    // A reply_metadata given as a string yields an empty reply, so isReply is false, and an absent
    // sent_failed stays unset rather than empty.
    const MessageMetadata notReply = MessageMetadata::fromJson(jsonObject(R"({"reply_metadata":"x"})"));
    EXPECT_FALSE(notReply.isReply());
    EXPECT_FALSE(notReply.sentFailed.has_value());
}

// A whole number written with a fraction (5.0) is read into a form of its own that looks like an
// object to Qt: it counts as the number it is, so a reaction given as a count is skipped like any.
TEST(MessageMetadataRead, AWholeNumberWrittenWithAFractionIsNoObject) {
    const MessageMetadata metadata =
        MessageMetadata::fromJson(jsonObject(R"({"reactions":{"👍":{"u1":1},"❤️":5.0,"😂":5e0}})"));
    const MessageMetadata::Reactions expected{{QStringLiteral("👍"), {QStringLiteral("u1")}}};
    EXPECT_EQ(metadata.reactions, expected);
    // At the top level too, fraction-written numbers for reactions, reply and asset give a record
    // equal to the default one.
    for (const char* text : {R"({"reactions":5.0})", R"({"reply_metadata":1.0,"asset":2.0})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MessageMetadata::fromJson(jsonObject(text)), MessageMetadata{});
    }
}

TEST(MessageMetadataWrite, WritesOnlyTheReplyAndWhatIsSet) {
    MessageMetadata metadata;
    metadata.reply.replyToSenderId = QStringLiteral("u1");
    metadata.reply.replyToClientMessageId = QStringLiteral("m1");
    metadata.asset.failedErr = QStringLiteral("e");
    metadata.reactions.insert(QStringLiteral("👍"), {QStringLiteral("u2")});
    // An empty sentFailed is still left out, as are the reactions and the asset failure.
    metadata.sentFailed = QString();
    const QJsonObject json = metadata.toJson();
    EXPECT_EQ(sortedKeys(json), sortedList({"reply_metadata"}));
    // The reply is written with all five keys even though the name, snippet and quote are empty.
    EXPECT_EQ(sortedKeys(json.value(QLatin1String("reply_metadata")).toObject()),
              sortedList({"reply_to_sender_id", "reply_to_client_message_id", "reply_to_sender_name",
                          "reply_to_content_snippet", "reply_quote_text"}));

    metadata.sentFailed = QStringLiteral("timeout");
    metadata.processed = true;
    EXPECT_EQ(sortedKeys(metadata.toJson()), sortedList({"reply_metadata", "sent_failed", "processed"}));
    // The asset writer on its own does write failed_err, even though MessageMetadata leaves the
    // asset out.
    EXPECT_EQ(sortedKeys(AssetMetadata{}.toJson()), sortedList({"failed_err"}));
}

TEST(MessageMetadataWrite, ReplyRoundTrips) {
    // A full reply, and a metadata holding a reply, a failure text and processed, each read back
    // equal to themselves.
    ReplyMetadata reply{QStringLiteral("u1"), QStringLiteral("m1"), QStringLiteral("Ann"),
                        QStringLiteral("📷 Photo"), QStringLiteral("quote")};
    EXPECT_EQ(ReplyMetadata::fromJson(reply.toJson()), reply);
    MessageMetadata metadata;
    metadata.reply = reply;
    metadata.sentFailed = QStringLiteral("x");
    metadata.processed = true;
    EXPECT_EQ(MessageMetadata::fromJson(metadata.toJson()), metadata);
}
