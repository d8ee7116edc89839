/*
 * Checks how SystemMessagePayload reads: plain_text and l10n_key must be text when present, and
 * args must be null or an array of objects. Each element's type, text, url and meta, and meta's
 * user_id and toast fields, are type-checked, and one bad element rejects the whole payload.
 */
#include <gtest/gtest.h>

#include "models/system_message_payload.h"
#include "record_cases.h"

TEST(SystemMessagePayloadRead, ArgumentsAndTheirMetaAreStrict) {
    expectReadOutcomes<SystemMessagePayload>(
        R"({"plain_text":"p","l10n_key":"msgMemberJoined"})",
        {
            {"plain_text", "null", true},
            {"plain_text", "1", false},
            {"l10n_key", "[]", false},
            {"args", "null", true},
            {"args", "[]", true},
            {"args", "{}", false},
            {"args", "[\"x\"]", false},
            {"args", R"([{"type":"user","text":"Ann","meta":{"user_id":"u1"}}, 3])", false},
            {"args", R"([{"type":5}])", false},
            {"args", R"([{"url":null,"meta":null}])", true},
            {"args", R"([{"url":7}])", false},
            {"args", R"([{"meta":"u1"}])", false},
            {"args", R"([{"meta":{"user_id":1}}])", false},
            {"args", R"([{"meta":{"toast":{"title_l10n_key":"k","content_text":null}}}])", true},
            {"args", R"([{"meta":{"toast":"x"}}])", false},
            {"args", R"([{"meta":{"toast":{"content_text":false}}}])", false},
        });
}

// An empty element defaults to type "text" with empty text and no url or meta. A toast without
// content_text keeps it absent. toJson writes only plain_text and l10n_key, so args are never
// written.
TEST(SystemMessagePayloadRead, ElementsDefaultToPlainText) {
    const SystemMessagePayload payload = SystemMessagePayload::fromJson(jsonObject(
        R"({"l10n_key":"msgGroupNameChanged","args":[{"type":"user","text":"Ann","meta":{"user_id":"u1"}},{},)"
        R"({"type":"toast","meta":{"toast":{"title_l10n_key":"msgToastRemovedMembersTitle"}}}]})"));
    ASSERT_EQ(payload.args.size(), 3);
    EXPECT_EQ(payload.plainText, QString());
    EXPECT_EQ(payload.args[0].meta->userId, QStringLiteral("u1"));
    EXPECT_EQ(payload.args[1].type, QStringLiteral("text"));
    EXPECT_EQ(payload.args[1].text, QString());
    EXPECT_FALSE(payload.args[1].url.has_value());
    EXPECT_FALSE(payload.args[1].meta.has_value());
    ASSERT_TRUE(payload.args[2].meta && payload.args[2].meta->toast);
    EXPECT_EQ(payload.args[2].meta->toast->titleL10nKey, QStringLiteral("msgToastRemovedMembersTitle"));
    EXPECT_FALSE(payload.args[2].meta->toast->contentText.has_value());
    EXPECT_EQ(sortedKeys(payload.toJson()), sortedList({"plain_text", "l10n_key"}));
}
