/*
 * Tests Identity built from fixed entropy. It checks the twelve-word phrase, and that the user id
 * is the Base58 form of the 32-byte public identity key decoded from Base64. It checks that the
 * phrase re-derives the same keys and that toJson text reopens through parse. It then alters the
 * JSON one field at a time to show parse refuses each change. Base58 is checked against known
 * encodings.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/base58.h"
#include "crypto/base64.h"
#include "crypto/identity.h"

using namespace corvane::core;

namespace {
// Sixteen bytes of entropy give the twelve-word phrase checked below.
const std::vector<uint8_t> kEntropy(16, 0x7f);
}

TEST(Identity, DerivedFromThePhraseAndReopenedFromItsText) {
    const auto id = Identity::fromEntropy(kEntropy);
    EXPECT_EQ(id.mnemonic(), "legal winner thank year wave sausage worth useful legal winner thank yellow");

    // The user id is the Base58 form of the public identity key.
    const auto pk = base64Decode(id.identityPublicKeyBase64());
    ASSERT_TRUE(pk.has_value());
    EXPECT_EQ(pk->size(), 32u);
    EXPECT_EQ(id.userId(), base58Encode(*pk));

    // The same phrase gives the same keys; the text reopens the same identity.
    const auto again = Identity::fromMnemonic(id.mnemonic());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->userId(), id.userId());
    EXPECT_EQ(again->prekeyPublicKeyBase64(), id.prekeyPublicKeyBase64());
    const auto reopened = Identity::parse(id.toJson());
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->userId(), id.userId());
    EXPECT_EQ(reopened->prekeySignatureBase64(), id.prekeySignatureBase64());

    // Entropy differing in every byte must give a different user id.
    const auto other = Identity::fromEntropy(std::vector<uint8_t>(16, 0x80));
    EXPECT_NE(other.userId(), id.userId());
}

// Each case edits one field of a fresh copy of valid identity text, and parse must reject the
// result.
TEST(Identity, RefusesATamperedText) {
    const auto text = Identity::fromEntropy(kEntropy).toJson();
    const auto original = nlohmann::json::parse(text);
    const auto otherSeed = base64Encode(std::vector<uint8_t>(32, 1));
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
    };
    // Cases cover fields that disagree with the seeds, a mismatched or absent check value, an
    // unknown version, and a seed of the wrong JSON type.
    const Case cases[] = {
        {"user id", [](auto& j) { j["user_id"] = "1111111111111111111111111111111"; }},
        {"identity seed", [&](auto& j) { j["identity_seed"] = otherSeed; }},
        {"prekey seed", [&](auto& j) { j["prekey_seed"] = otherSeed; }},
        {"phrase", [](auto& j) { j["mnemonic"] = "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"; }},
        {"check", [](auto& j) { j["check"] = base64Encode(std::vector<uint8_t>(32, 0)); }},
        {"no check", [](auto& j) { j.erase("check"); }},
        {"version", [](auto& j) { j["version"] = 2; }},
        {"seed type", [](auto& j) { j["identity_seed"] = 5; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps the changes from piling up across iterations.
        auto j = original;
        c.change(j);
        EXPECT_FALSE(Identity::parse(j.dump()).has_value());
    }
    EXPECT_FALSE(Identity::parse("not json").has_value());
    EXPECT_FALSE(Identity::parse("[]").has_value());
    // The unaltered text still parses, so each refusal above comes from its own change.
    EXPECT_TRUE(Identity::parse(text).has_value());
}

TEST(Base58, KnownValuesAndRoundTrip) {
    EXPECT_EQ(base58Encode(std::vector<uint8_t>{}), "");
    // Each leading zero byte becomes one '1', and the remaining value 1 encodes as '2', giving
    // "112".
    EXPECT_EQ(base58Encode(std::vector<uint8_t>{0, 0, 1}), "112");
    const std::string hello = "Hello World!";
    EXPECT_EQ(base58Encode(std::vector<uint8_t>(hello.begin(), hello.end())), "2NEpo7TZRRrLZSi2U");
    const std::vector<uint8_t> bytes = {0, 0xff, 0x10, 0, 0x80};
    EXPECT_EQ(base58Decode(base58Encode(bytes)), bytes);
    // These characters are outside the Base58 alphabet, so decoding fails rather than skipping
    // them.
    EXPECT_FALSE(base58Decode("0OIl").has_value());
}
