/*
 * Checks that an envelope body sealed by one identity for another opens only for that recipient,
 * and only with the sender's identity key. It also checks that the plaintext bytes never appear in
 * the sealed body. Each refusal case copies the sealed envelope, applies one change, and then
 * expects openEnvelopeBody to return no value. The last check expects sealing to throw when given
 * a prekey it does not accept.
 */
#include <gtest/gtest.h>

#include <functional>

#include "crypto/identity.h"
#include "relay/envelope_seal.h"

using namespace corvane::core;

namespace {

// Sixteen copies of one byte give each party a fixed identity, so alice, bob and carol differ only
// by that byte and the same keys are made on every run.
Identity identityOf(uint8_t b) {
    return Identity::fromEntropy(std::vector<uint8_t>(16, b));
}

}  // namespace

TEST(EnvelopeSeal, OnlyTheRecipientOpensAndEveryChangeIsRefused) {
    const auto alice = identityOf(1);
    const auto bob = identityOf(2);
    const auto carol = identityOf(3);
    const std::vector<uint8_t> plain = {'h', 'e', 'l', 'l', 'o'};

    Envelope sealed{7, alice.userId(), bob.userId(), "chat.text", {}, 0};
    sealed.body = sealEnvelopeBody(alice, bob.userId(), bob.prekeyPublicKeyBase64(), "chat.text", plain);
    // std::search returns the end iterator only when the plaintext bytes occur nowhere in the
    // body, so this holds only if the body hides them.
    EXPECT_EQ(std::search(sealed.body.begin(), sealed.body.end(), plain.begin(), plain.end()),
              sealed.body.end());
    EXPECT_EQ(openEnvelopeBody(bob, alice.identityPublicKeyBase64(), sealed), plain);

    struct Case {
        const char* name;
        std::function<void(Envelope&)> change;
        const Identity* opener;
        std::string senderKey;
    };
    const Case cases[] = {
        {"another reader", [](Envelope&) {}, &carol, alice.identityPublicKeyBase64()},
        {"a byte of the box", [](Envelope& e) { e.body.back() ^= 1; }, &bob, alice.identityPublicKeyBase64()},
        {"a byte of the signature", [](Envelope& e) { e.body[5] ^= 1; }, &bob,
         alice.identityPublicKeyBase64()},
        {"another kind", [](Envelope& e) { e.kind = "friend.request"; }, &bob,
         alice.identityPublicKeyBase64()},
        {"claimed by another sender", [&](Envelope& e) { e.sender = carol.userId(); }, &bob,
         carol.identityPublicKeyBase64()},
        {"a key that is not the sender's", [](Envelope&) {}, &bob, carol.identityPublicKeyBase64()},
        {"readdressed", [&](Envelope& e) { e.recipient = carol.userId(); }, &carol,
         alice.identityPublicKeyBase64()},
        {"unknown version", [](Envelope& e) { e.body[0] = 9; }, &bob, alice.identityPublicKeyBase64()},
        {"cut short", [](Envelope& e) { e.body.resize(10); }, &bob, alice.identityPublicKeyBase64()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy of the sealed envelope, so one case's change never
        // carries into the next.
        auto e = sealed;
        c.change(e);
        EXPECT_FALSE(openEnvelopeBody(*c.opener, c.senderKey, e).has_value());
    }
    // This text in place of Bob's prekey is refused, so sealEnvelopeBody throws
    // std::invalid_argument instead of returning a body.
    EXPECT_THROW(sealEnvelopeBody(alice, bob.userId(), "bm90IGEga2V5", "chat.text", plain),
                 std::invalid_argument);
}
