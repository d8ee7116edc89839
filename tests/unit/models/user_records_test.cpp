/*
 * Checks the user-related records: User, UserSimpleInfo, UserDetailInfo, FriendRequest and
 * Conversation. For each it covers how strict fromJson is per key, what absent or null values
 * become, which keys toJson writes and whether they round-trip, how copyWith replaces fields, and
 * the derived helpers such as display names, relationship checks and key hex.
 */
#include <gtest/gtest.h>

#include "models/conversation.h"
#include "models/friend_request.h"
#include "models/user.h"
#include "models/user_detail_info.h"
#include "models/user_simple_info.h"
#include "record_cases.h"

// The ordinary text keys take only text or null, but the three key-material keys accept any JSON
// value and convert it to text, so 12 reads as "12". The time keys take only integer literals.
// user_id is optional and reads as empty when absent.
TEST(UserRead, TextsAreStrictExceptTheKeyMaterial) {
    expectReadOutcomes<User>(R"({"user_id":"u1"})", {
                                                        {"user_id", "null", true},
                                                        {"user_id", "12", false},
                                                        {"nickname", "true", false},
                                                        {"short_link", "{}", false},
                                                        {"identity_public_key", "12", true},
                                                        {"prekey_public_key", "[1]", true},
                                                        {"prekey_signature", "false", true},
                                                        {"create_time", "1700000000", true},
                                                        {"create_time", "\"1700000000\"", false},
                                                        {"update_time", "1.5", false},
                                                        {"update_time", "1700000000.0", false},
                                                    });
    const User user = User::fromJson(jsonObject(R"({"identity_public_key":12})"));
    EXPECT_EQ(user.identityPublicKey, QStringLiteral("12"));
    EXPECT_EQ(user.userId, QString());
}

// toJson writes exactly these eleven keys, and reading them back gives an equal User.
TEST(UserWrite, WritesElevenKeysAndRoundTrips) {
    const User user = User::fromJson(jsonObject(
        R"({"user_id":"u1","nickname":"Ann","avatar_url":"a","address":"ad","info":"bio","short_link":"s",)"
        R"("identity_public_key":"ik","prekey_public_key":"pk","prekey_signature":"ps","create_time":1,)"
        R"("update_time":2})"));
    const QJsonObject json = user.toJson();
    EXPECT_EQ(sortedKeys(json), sortedList({"user_id", "nickname", "avatar_url", "address", "info",
                                            "short_link", "identity_public_key", "prekey_public_key",
                                            "prekey_signature", "create_time", "update_time"}));
    EXPECT_EQ(User::fromJson(json), user);
}

// copyWith replaces only the fields named in the initializer. Naming a field with an empty QString
// clears it, so an empty value is applied rather than ignored.
TEST(UserCopyWith, ReplacesOnlyTheGivenValues) {
    User user;
    user.userId = QStringLiteral("u1");
    user.nickname = QStringLiteral("old");
    user.info = QStringLiteral("bio");
    user.updateTime = 5;
    const User renamed = user.copyWith({.nickname = QStringLiteral("new")});
    EXPECT_EQ(renamed.nickname, QStringLiteral("new"));
    EXPECT_EQ(renamed.updateTime, 5);
    EXPECT_EQ(renamed.info, QStringLiteral("bio"));
    EXPECT_EQ(renamed.userId, QStringLiteral("u1"));
    const User cleared = user.copyWith({.info = QString(), .updateTime = 9});
    EXPECT_EQ(cleared.info, QString());
    EXPECT_EQ(cleared.updateTime, 9);
    EXPECT_EQ(cleared.nickname, QStringLiteral("old"));
}

// Base64 key text is shown as uppercase hex of the decoded bytes: "AAEC" gives "000102". Text that
// is not base64, whether it has a '!' or non-ASCII letters, comes back unchanged, and empty text
// stays empty.
TEST(UserKeyHex, DecodesBase64ToUpperHexOrKeepsTheText) {
    struct Case {
        const char* field;
        const char* hex;
    };
    for (const Case& c : {Case{"", ""}, Case{"AAEC", "000102"}, Case{"/+8=", "FFEF"},
                          Case{"not base64!", "not base64!"}, Case{"ünï", "ünï"}}) {
        SCOPED_TRACE(c.field);
        User user;
        user.prekeySignature = QString::fromUtf8(c.field);
        user.prekeyPublicKey = user.prekeySignature;
        EXPECT_EQ(user.prekeySignatureHex(), QString::fromUtf8(c.hex));
        EXPECT_EQ(user.prekeyPublicKeyHex(), QString::fromUtf8(c.hex));
    }
}

// A nickname or avatar_url that is absent or null reads as the literal text "null", while an
// absent remark reads as empty, so displayName falls through to "null". Numeric user_id and remark
// values become text. toJson writes four keys and round-trips.
TEST(UserSimpleInfoRead, AbsentAndNullReadAsTheTextNull) {
    const UserSimpleInfo info = UserSimpleInfo::fromJson(jsonObject(R"({"user_id":"u1","avatar_url":null})"));
    EXPECT_EQ(info.nickname, QStringLiteral("null"));
    EXPECT_EQ(info.avatarUrl, QStringLiteral("null"));
    EXPECT_EQ(info.remark, QString());
    EXPECT_EQ(info.displayName(), QStringLiteral("null"));

    const UserSimpleInfo numeric = UserSimpleInfo::fromJson(jsonObject(R"({"user_id":42,"remark":7})"));
    EXPECT_EQ(numeric.userId, QStringLiteral("42"));
    EXPECT_EQ(numeric.remark, QStringLiteral("7"));
    EXPECT_EQ(sortedKeys(numeric.toJson()), sortedList({"user_id", "nickname", "avatar_url", "remark"}));
    EXPECT_EQ(UserSimpleInfo::fromJson(numeric.toJson()), numeric);
}

// Any non-empty remark wins, even one of only spaces. Otherwise the nickname is used, and failing
// that the id through middleEllipsis, so 21 letters become 7, "...", 7.
TEST(UserSimpleInfoDisplayName, RemarkThenNicknameThenShortenedId) {
    struct Case {
        const char* remark;
        const char* nickname;
        const char* userId;
        const char* shown;
    };
    for (const Case& c : {
             Case{"Boss", "Ann", "u1", "Boss"},
             Case{"  ", "Ann", "u1", "  "},
             Case{"", "Ann", "u1", "Ann"},
             Case{"", "", "abcdefghijklmnopq", "abcdefghijklmnopq"},
             Case{"", "", "abcdefghijklmnopqrstu", "abcdefg...opqrstu"},
         }) {
        SCOPED_TRACE(c.shown);
        // The aggregate order is userId, nickname, avatarUrl, remark.
        const UserSimpleInfo info{QLatin1String(c.userId), QLatin1String(c.nickname), QString(),
                                  QLatin1String(c.remark)};
        EXPECT_EQ(info.displayName(), QLatin1String(c.shown));
    }
}

// The user object is required and is read with User's own rules, so a numeric nickname inside it
// fails. relationship_status must be an integer and prekey_verified a boolean. Status 2 reads as
// blocked and 1 as friend. copyWith keeps every field it is not given.
TEST(UserDetailInfoRead, RequiresTheUserObject) {
    expectReadOutcomes<UserDetailInfo>(R"({"user":{"user_id":"u1"}})",
                                       {
                                           {"user", nullptr, false},
                                           {"user", "null", false},
                                           {"user", "\"u1\"", false},
                                           {"user", R"({"nickname":3})", false},
                                           {"relationship_status", "1", true},
                                           {"relationship_status", "\"1\"", false},
                                           {"remark", "2", false},
                                           {"prekey_verified", "1", false},
                                       });
    const UserDetailInfo info = UserDetailInfo::fromJson(
        jsonObject(R"({"user":{"user_id":"u1"},"relationship_status":2,"prekey_verified":true})"));
    EXPECT_TRUE(info.isBlocked());
    const UserDetailInfo changed = info.copyWith({.relationshipStatus = 1});
    EXPECT_TRUE(changed.isFriend());
    EXPECT_TRUE(changed.prekeyVerified);
    EXPECT_EQ(changed.user.userId, QStringLiteral("u1"));
    EXPECT_EQ(info.copyWith({.remark = QStringLiteral("r")}).relationshipStatus, 2);
}

// create_time, id and update_time are type-checked even where the record keeps no field for them.
// A null message and an absent status read as empty, and an absent create_time reads as 0.
TEST(FriendRequestRead, ValidatesKeysItDoesNotKeep) {
    expectReadOutcomes<FriendRequest>(
        R"({"chat_id":"r1","sender_id":"u1","status":"pending","message":"hi"})",
        {
            {"chat_id", "1", false},
            {"message", "null", true},
            {"create_time", "1.5", false},
            {"id", "3", true},
            {"id", "\"3\"", false},
            {"update_time", "null", true},
            {"update_time", "true", false},
        });
    // What is kept is each key's own value; the validated ones change none of them.
    const FriendRequest read = FriendRequest::fromJson(
        jsonObject(R"({"chat_id":"r1","sender_id":"u1","status":"accepted","message":"hi there",)"
                   R"("create_time":1700000000123,"id":3,"update_time":1700000009999})"));
    EXPECT_EQ(read.chatId, QStringLiteral("r1"));
    EXPECT_EQ(read.senderId, QStringLiteral("u1"));
    EXPECT_EQ(read.status, QStringLiteral("accepted"));
    EXPECT_EQ(read.message, QStringLiteral("hi there"));
    EXPECT_EQ(read.createTime, 1700000000123);
    const FriendRequest sparse =
        FriendRequest::fromJson(jsonObject(R"({"chat_id":"r2","sender_id":"u2","message":null})"));
    EXPECT_EQ(sparse.chatId, QStringLiteral("r2"));
    EXPECT_EQ(sparse.senderId, QStringLiteral("u2"));
    EXPECT_TRUE(sparse.status.isEmpty());
    EXPECT_TRUE(sparse.message.isEmpty());
    EXPECT_EQ(sparse.createTime, 0);
}

// chat_id and display_name accept any JSON value and convert it to text, while the counters and
// ids take only integer literals. chat_type "G" makes isGroup true. A null or absent last message
// stays an absent optional.
TEST(ConversationRead, TextsTakeAnyValueAndTheLastMessageStaysAbsent) {
    expectReadOutcomes<Conversation>(R"({"chat_id":"c1","chat_type":"P"})",
                                     {
                                         {"chat_id", "42", true},
                                         {"display_name", "{}", true},
                                         {"last_message", "null", true},
                                         {"last_message_id", "7", true},
                                         {"last_message_id", "\"7\"", false},
                                         {"unread_count", "-1", true},
                                         {"unread_count", "\"3\"", false},
                                         {"unread_count", "3.0", false},
                                         {"last_message_id", "7e0", false},
                                         {"is_deleted", "false", false},
                                         {"update_time", "1.5", false},
                                         {"last_message_time", "[]", false},
                                     });
    const Conversation numeric = Conversation::fromJson(jsonObject(R"({"chat_id":42,"chat_type":"G"})"));
    EXPECT_EQ(numeric.chatId, QStringLiteral("42"));
    EXPECT_TRUE(numeric.isGroup());
    EXPECT_FALSE(numeric.lastMessage.has_value());
    EXPECT_FALSE(numeric.lastMessageId.has_value());

    // toJson writes twelve keys and writes absent optionals as JSON null, and reading that output
    // gives an equal record.
    const QJsonObject json = numeric.toJson();
    EXPECT_EQ(json.size(), 12);
    EXPECT_TRUE(json.value(QLatin1String("last_message")).isNull());
    EXPECT_TRUE(json.value(QLatin1String("last_message_id")).isNull());
    EXPECT_EQ(Conversation::fromJson(json), numeric);

    // An empty last_message and a last_message_id of 0 are present values, kept apart from absence
    // across a round trip.
    const Conversation full = Conversation::fromJson(jsonObject(
        R"({"chat_id":"c","chat_type":"P","last_message":"","last_message_id":0,"unread_count":100})"));
    EXPECT_EQ(full.lastMessage, QString(""));
    EXPECT_EQ(full.lastMessageId, 0);
    EXPECT_FALSE(full.isGroup());
    EXPECT_EQ(Conversation::fromJson(full.toJson()), full);
}
