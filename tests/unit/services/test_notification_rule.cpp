/*
 * Checks the notification rules: whether a push passes the user's switches and mute state, how a
 * push is read from JSON, which title and body are shown with preview on or off, and the id and
 * payload each chat gets. The filter table builds its pushes with the push helper and runs each
 * one through pushPassesFilter. The other tests call the reader, text and identity functions
 * directly on literal inputs.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QJsonDocument>
#include <QJsonObject>

#include "case_name.h"
#include "services/notification_rule.h"

namespace {

// Builds a push with only body, chat id and chat type set and the title left unset; with default
// arguments it passes under default settings, as the defaults row shows for type P.
NotificationPush push(const char* chatType, const char* body = "hi", const char* chatId = "c1") {
    NotificationPush p;
    p.body = QString::fromUtf8(body);
    p.chatId = QString::fromUtf8(chatId);
    p.chatType = QString::fromUtf8(chatType);
    return p;
}

// One filter row: the push, the settings with their fields given in declaration order ({} takes
// the defaults), whether the chat is muted, and the expected result.
struct FilterCase {
    const char* name;
    NotificationPush push;
    NotificationSettings settings;
    bool muted;
    bool passes;
};

// Cases are named by their data in test lists and failure messages.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class NotificationFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(NotificationFilter, HonoursTheSwitches) {
    const FilterCase& c = GetParam();
    // The row name is streamed so that a failure names the row that broke.
    EXPECT_EQ(pushPassesFilter(c.push, c.settings, c.muted), c.passes) << c.name;
}

// Each row isolates one rule. An empty body or empty chat id rejects even under default settings.
// The groups switch affects only type G and the private switch only type P. An unknown type X
// passes with both switches off, and muting rejects even with default settings.
INSTANTIATE_TEST_SUITE_P(
    Table, NotificationFilter,
    ::testing::Values(FilterCase{"defaults", push("P"), {}, false, true},
                      FilterCase{"master off", push("P"), {false, true, true, false}, false, false},
                      FilterCase{"empty body", push("P", ""), {}, false, false},
                      FilterCase{"empty chat", push("P", "hi", ""), {}, false, false},
                      FilterCase{"groups off, group", push("G"), {true, true, false, false}, false, false},
                      FilterCase{"groups off, private", push("P"), {true, true, false, false}, false, true},
                      FilterCase{"private off, private", push("P"), {true, false, true, false}, false, false},
                      FilterCase{"other kind passes", push("X"), {true, false, false, false}, false, true},
                      FilterCase{"muted", push("G"), {}, true, false}),
    CaseName());

// A field that is present with the wrong JSON type, including an explicit null title, makes the
// reader return no value; absent fields are accepted and leave the title unset and the body empty.
TEST(NotificationPushReader, RejectsNonTextAndNonObjects) {
    const auto read = [](const char* json) {
        return NotificationPush::read(QJsonDocument::fromJson(QByteArray(json)).object());
    };
    const auto full = read(R"({"title":"Ann","body":"b","chat_id":"u1","chat_type":"P"})");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->title, QStringLiteral("Ann"));
    EXPECT_EQ(full->chatId, QStringLiteral("u1"));
    const auto bare = read("{}");
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->title.has_value());
    EXPECT_TRUE(bare->body.isEmpty());
    EXPECT_FALSE(read(R"({"body":5})").has_value());
    EXPECT_FALSE(read(R"({"title":null})").has_value());
    // A plain string value, not an object, is rejected outright.
    EXPECT_FALSE(NotificationPush::read(QJsonValue(QStringLiteral("text"))).has_value());
}

// With preview off, the title becomes a fixed app name and the body the caller's fallback text;
// with preview on, both come from the push and the fallback goes unused.
TEST(NotificationText, PreviewOffHidesSenderAndText) {
    NotificationPush p = push("P", "secret words");
    p.title = QStringLiteral("Ann");
    const NotificationText hidden = notificationTextFor(p, false, QStringLiteral("You have a new message"));
    EXPECT_EQ(hidden.title, QStringLiteral("Corvane"));
    EXPECT_EQ(hidden.body, QStringLiteral("You have a new message"));
    const NotificationText shown = notificationTextFor(p, true, QStringLiteral("unused"));
    EXPECT_EQ(shown.title, QStringLiteral("Ann"));
    EXPECT_EQ(shown.body, QStringLiteral("secret words"));
    // With no title and preview on, the result is an empty title, not the app name.
    p.title.reset();
    EXPECT_EQ(notificationTextFor(p, true, {}).title, QString());
}

TEST(NotificationIdentity, OneIdentifierPerChat) {
    // Fixed across runs (no per-process seed), so a restart still replaces the chat's notification.
    EXPECT_EQ(notificationIdFor(QStringLiteral("u123")), 408291941u);
    // Neighbouring ids differ widely, and any change to the hash breaks these exact values.
    EXPECT_EQ(notificationIdFor(QStringLiteral("u124")), 11426582u);
    // Even 5000 copies of the highest code unit stay within the positive 32-bit range.
    EXPECT_LE(notificationIdFor(QString(5000, QChar(0xFFFF))), 0x7FFFFFFFu) << "a positive 32-bit id";
    // The payload is chat type, a colon and chat id: P and u123 give P:u123.
    EXPECT_EQ(notificationPayloadFor(QStringLiteral("P"), QStringLiteral("u123")), QStringLiteral("P:u123"));
}

}  // namespace
