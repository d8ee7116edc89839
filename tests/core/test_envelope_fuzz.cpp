// A seeded mutation loop over what peers send: the bounded JSON reader on mutated bytes, and the chat
// envelope decoder on mutated payloads that are validly sealed and signed, so that they reach every
// check behind the seal. The seed is fixed, so a failure repeats; the rounds are bounded.
#include <random>

#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "crypto/peer_json.h"
#include "messaging/messenger.h"
#include "messaging_fixture.h"

using corvane::core::ContentSeal;
using corvane::core::Envelope;
using corvane::core::Identity;
using corvane::core::Messenger;
using corvane::core::parsePeerJson;
using corvane::core::testing::MessagingFixture;
using json = nlohmann::json;

namespace {

// Wraps one seeded std::mt19937 so every mutation choice comes from a single sequence; the same
// seed and call order reproduce the same inputs.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : rng_(seed) {}

    // Uniform index in [0, n-1]; for n == 0 it returns 0 without drawing, so below(s.size()) on an
    // empty string never builds an invalid range.
    size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    // A few byte-level changes: flips, insertions, deletions, repeated runs, brackets.
    std::string bytes(std::string s) {
        // Tokens aimed at JSON parsing: structural characters, an overflowing number, an escaped
        // NUL, a byte that is not valid UTF-8, and a run of 40 '['.
        static const std::string kTokens[] = {"[",
                                              "{",
                                              "]",
                                              "}",
                                              "\"",
                                              ",",
                                              ":",
                                              "null",
                                              "-1",
                                              "1e999",
                                              "\\u0000",
                                              "\xff",
                                              std::string(40, '[')};
        // One to four edits per call; pos may equal s.size(), so insertions can also append.
        for (size_t n = 1 + below(4); n > 0; --n) {
            const size_t pos = below(s.size() + 1);
            switch (below(5)) {
                case 0:
                    if (!s.empty()) {
                        // Flips one random bit of one byte.
                        s[below(s.size())] ^= static_cast<char>(1u << below(8));
                    }
                    break;
                case 1:
                    s.insert(pos, kTokens[below(std::size(kTokens))]);
                    break;
                case 2:
                    // pos is at most the size and erase stops at the end of the string, so this
                    // never throws, even on an empty string.
                    s.erase(pos, below(16));
                    break;
                case 3:
                    if (!s.empty()) {
                        const size_t from = below(s.size());
                        // Copies up to 31 bytes from elsewhere in the string; substr stops at the
                        // end.
                        s.insert(pos, s.substr(from, below(32)));
                    }
                    break;
                default:
                    // Inserts one to three copies of one arbitrary byte.
                    s.insert(pos, std::string(below(3) + 1, static_cast<char>(below(256))));
            }
        }
        return s;
    }

    // A value of any type, sometimes nested.
    json value(int depth = 0) {
        // Beyond depth 3 only the six scalar cases are drawn, which ends the recursion; at lower
        // depths cases 6 and 7 nest an array or an asset-like object.
        switch (below(depth > 3 ? 6 : 8)) {
            case 0:
                return nullptr;
            case 1:
                return below(2) == 0;
            case 2:
                // rng_() yields 0 to 2^32-1, so subtracting 2^31 gives -2^31 to 2^31-1, negatives
                // included.
                return static_cast<int64_t>(rng_()) - (int64_t{1} << 31);
            case 3:
                return -1.5;
            case 4:
                return std::string(below(80), 'a' + static_cast<char>(below(26)));
            case 5:
                // A value larger than any signed 64-bit integer can hold.
                return std::numeric_limits<uint64_t>::max();
            case 6:
                return json::array({value(depth + 1), value(depth + 1)});
            default:
                // Shaped like an asset with file_id, key and ext, but each field gets an arbitrary
                // value.
                return json{
                    {"file_id", value(depth + 1)}, {"key", value(depth + 1)}, {"ext", value(depth + 1)}};
        }
    }

    // The payload with some fields given values of other types, or removed, or their text mutated.
    json structure(json payload) {
        // Field names used by the chat payload ops; a key absent from the payload gets added by
        // the replace and mutate cases.
        static const char* kKeys[] = {"op",           "client_message_id",
                                      "content_type", "content",
                                      "timestamp",    "metadata",
                                      "asset",        "thumbnail",
                                      "file_size",    "ts",
                                      "text",         "emoji",
                                      "action",       "target_sender_id",
                                      "expire_at",    "delivered_at",
                                      "recipient_id", "reply_to_message_id"};
        for (size_t n = 1 + below(3); n > 0; --n) {
            const std::string key = kKeys[below(std::size(kKeys))];
            // Case 0 removes the field, case 1 gives it a random value, and the remaining two
            // mutate its text when it is a string or else replace it.
            switch (below(4)) {
                case 0:
                    payload.erase(key);
                    break;
                case 1:
                    payload[key] = value();
                    break;
                default:
                    if (payload.contains(key) && payload[key].is_string()) {
                        payload[key] = bytes(payload[key].get<std::string>());
                    } else {
                        payload[key] = value();
                    }
            }
        }
        return payload;
    }

private:
    std::mt19937 rng_;
};

class EnvelopeFuzz : public MessagingFixture {};

}  // namespace

TEST(PeerJsonFuzz, MutatedBytesNeverThrowAndWhatParsesIsBounded) {
    const std::vector<std::string> seeds = {
        R"({"payload":"{\"op\":\"message\",\"content\":\"{\\\"text\\\":\\\"hi\\\"}\"}","sig":"AAAA"})",
        R"({"notice":"{\"type\":\"friend_request\",\"from\":\"a\",\"to\":\"b\"}","sig":"AAAA"})",
        R"([1,2,{"a":[true,null,-1,1.5e3,"\u00e9"]}])"};
    Mutator mutate(20261215);
    for (int round = 0; round < 20000; ++round) {
        const auto text = mutate.bytes(seeds[mutate.below(seeds.size())]);
        // Refusal shows as a discarded value; since nothing here catches, any exception fails the
        // test.
        const auto j = parsePeerJson(text);
        if (!j.is_discarded()) {
            // Whatever does parse must serialize again.
            EXPECT_FALSE(j.dump().empty());
        }
    }
    // The depth bound itself: the limit passes, one more level is refused.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_FALSE(parsePeerJson(nested(corvane::core::kMaxPeerJsonDepth)).is_discarded());
    EXPECT_TRUE(parsePeerJson(nested(corvane::core::kMaxPeerJsonDepth + 1)).is_discarded());
    EXPECT_TRUE(parsePeerJson(nested(1'000'000)).is_discarded());
}

TEST_F(EnvelopeFuzz, MutatedSignedPayloadsAreReadOrRefusedNeverMisread) {
    // Payloads are signed with alice's identity and sealed to bob's prekey, so each reaches the
    // decoder as a genuine envelope from alice.
    const auto aliceIdentity = *Identity::parse(alice.identity);
    const auto bobBox =
        *ContentSeal::boxKeyFromBase64(Identity::parse(bob.identity)->prekeyPublicKeyBase64());
    const json seed = {
        {"op", "message"},
        {"chat_type", "P"},
        {"client_message_id", "seed"},
        {"content_type", "image"},
        {"content", json{{"text", "hi"}, {"burn_ttl", 5}}.dump()},
        {"timestamp", clock->nowMs()},
        {"metadata", json{{"reply_metadata", {{"text", "quoted"}}}}.dump()},
        {"asset", {{"file_id", std::string(32, 'a')}, {"key", std::string(44, 'A')}, {"ext", ".png"}}},
        {"sender_id", alice.id},
        {"recipient_id", bob.id}};
    // Seeds for five ops; edit, react, burn_read and delivered all point at client message id
    // "seed", the id the message seed starts with.
    const std::vector<json> ops = {
        seed,
        {{"op", "edit"}, {"client_message_id", "seed"}, {"text", "edited"}, {"ts", clock->nowMs()}},
        {{"op", "react"},
         {"target_sender_id", alice.id},
         {"client_message_id", "seed"},
         {"emoji", "+1"},
         {"action", "add"},
         {"ts", clock->nowMs()}},
        {{"op", "burn_read"},
         {"target_sender_id", bob.id},
         {"client_message_id", "seed"},
         {"expire_at", clock->nowMs()},
         {"ts", clock->nowMs()}},
        {{"op", "delivered"}, {"client_message_id", "seed"}, {"delivered_at", clock->nowMs()}}};
    // A separate Messenger on bob's context and account takes the envelopes directly through
    // receive.
    Messenger messenger(bob.core->context(), bob.core->context().account());
    Mutator mutate(7);
    for (int round = 0; round < 600; ++round) {
        auto payload = ops[mutate.below(ops.size())];
        payload["sender_id"] = alice.id;
        payload["recipient_id"] = bob.id;
        // Each message round gets its own client id, e.g. "m17" in round 17.
        if (payload["op"] == "message") {
            payload["client_message_id"] = "m" + std::to_string(round);
        }
        payload = mutate.structure(payload);
        Envelope e;
        // Envelope ids start at 1 and rise with the round.
        e.id = round + 1;
        e.sender = alice.id;
        e.recipient = bob.id;
        e.kind = Messenger::kEnvelopeKind;
        e.createdAt = clock->nowMs();
        // Mutated texts may hold bytes that are not UTF-8; as a peer would, they go out replaced.
        const auto text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
        // One round in eight seals the mutated raw text with sealText, so the decoder also sees
        // bytes that may not be JSON; the others seal the structurally mutated JSON with seal,
        // which takes alice's identity.
        e.body = mutate.below(8) == 0 ? ContentSeal::sealText(mutate.bytes(text), bobBox)
                                      : ContentSeal::seal(json::parse(text), aliceIdentity, bobBox);
        try {
            messenger.receive(e);
        } catch (const std::exception&) {
            // Refused: the mailbox drops such an envelope. Only a crash or a sanitizer report fails here.
        }
    }
    // Whatever was taken in reads back, and the lists still load.
    EXPECT_EQ(call(bob, "storage.getConversations", "")["code"], 0);
    const auto page = call(bob, "storage.getMessages", {{"chat_id", alice.id}, {"limit", 1000}});
    ASSERT_EQ(page["code"], 0);
    // parse with allow_exceptions false yields a discarded value instead of throwing, which
    // is_object rejects, so any stored content that is not a JSON object fails here.
    for (const auto& m : page["data"]) {
        EXPECT_TRUE(json::parse(m["content"].get<std::string>(), nullptr, false).is_object()) << m.dump();
    }
}
