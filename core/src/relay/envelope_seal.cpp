/*
 * Builds and opens envelope bodies. It seals the plain bytes to the recipient's 32-byte prekey
 * with an anonymous sealed box, signs a tagged header of the kind and both user ids followed by
 * the box, and lays out version, signature and box. Opening goes in the reverse order: layout and
 * id checks, then the signature, and only then the box. The relay-facing pair looks up the prekey
 * or the identity key in the directory and passes it to these.
 */
#include "relay/envelope_seal.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "crypto/base58.h"
#include "crypto/base64.h"
#include "crypto/identity.h"
#include "relay/published_prekey.h"
#include "relay/relay.h"

namespace corvane::core {

namespace {

constexpr uint8_t kVersion = 1;
constexpr size_t kSig = crypto_sign_BYTES;

// What the signature covers.
std::vector<uint8_t> signedPart(const std::string& kind, const std::string& sender,
                                const std::string& recipient, std::span<const uint8_t> box) {
    // A fixed tag line, then each field ended by a newline, so a signature made for one kind,
    // sender and recipient does not verify for another.
    std::string head = "corvane-envelope-v1\n";
    for (const std::string* part : {&kind, &sender, &recipient}) {
        head.append(*part).append(1, '\n');
    }
    std::vector<uint8_t> out(head.size() + box.size());
    std::copy(head.begin(), head.end(), out.begin());
    std::copy(box.begin(), box.end(), out.begin() + static_cast<long>(head.size()));
    return out;
}

}  // namespace

std::vector<uint8_t> sealEnvelopeBody(const Identity& sender, const std::string& recipientId,
                                      const std::string& recipientPrekeyBase64, const std::string& kind,
                                      std::span<const uint8_t> plain) {
    const auto prekey = base64Decode(recipientPrekeyBase64);
    if (!prekey || prekey->size() != crypto_box_PUBLICKEYBYTES) {
        throw std::invalid_argument("recipient prekey is not valid");
    }
    // A sealed box adds crypto_box_SEALBYTES (48): 100 plain bytes give a 148-byte box and a
    // 213-byte body.
    std::vector<uint8_t> box(plain.size() + crypto_box_SEALBYTES);
    crypto_box_seal(box.data(), plain.data(), plain.size(), prekey->data());
    // The signature covers the sealed box, not the plaintext, so the recipient can check it before
    // trying to open anything.
    const auto sig = sender.sign(signedPart(kind, sender.userId(), recipientId, box));
    std::vector<uint8_t> body(1 + kSig + box.size());
    body[0] = kVersion;
    std::copy(sig.begin(), sig.end(), body.begin() + 1);
    std::copy(box.begin(), box.end(), body.begin() + 1 + kSig);
    return body;
}

std::optional<std::vector<uint8_t>> openEnvelopeBody(const Identity& recipient,
                                                     const std::string& senderIdentityKeyBase64,
                                                     const Envelope& envelope) {
    const auto& body = envelope.body;
    const auto key = base64Decode(senderIdentityKeyBase64);
    // The base58 form of the identity key must equal the envelope's sender id. A key belonging to
    // another user, or an envelope whose sender field was rewritten, fails here, as does an
    // envelope addressed to someone else.
    if (body.size() < 1 + kSig || body[0] != kVersion || envelope.recipient != recipient.userId() || !key ||
        key->size() != crypto_sign_PUBLICKEYBYTES || base58Encode(*key) != envelope.sender) {
        return std::nullopt;
    }
    const std::span<const uint8_t> box(body.data() + 1 + kSig, body.size() - 1 - kSig);
    const auto message = signedPart(envelope.kind, envelope.sender, envelope.recipient, box);
    // The signature occupies body bytes 1 to 64, right after the version byte.
    if (crypto_sign_verify_detached(body.data() + 1, message.data(), message.size(), key->data()) != 0) {
        return std::nullopt;
    }
    return recipient.openSealed(box);
}

int64_t postSealedEnvelope(Relay& relay, const Identity& sender, const std::string& recipientId,
                           const std::string& kind, std::span<const uint8_t> plain) {
    const auto body =
        sealEnvelopeBody(sender, recipientId, verifiedPublishedPrekey(relay, recipientId).key, kind, plain);
    return relay.post(sender.userId(), recipientId, kind, body);
}

std::optional<std::vector<uint8_t>> openSealedEnvelope(const Relay& relay, const Identity& recipient,
                                                       const Envelope& envelope) {
    const auto profile = relay.findUser(envelope.sender);
    // A sender missing from the directory, or a profile without a string identity_public_key,
    // gives nothing, the same as a failed signature.
    if (!profile || !profile->value("identity_public_key", nlohmann::json()).is_string()) {
        return std::nullopt;
    }
    return openEnvelopeBody(recipient, (*profile)["identity_public_key"], envelope);
}

}  // namespace corvane::core
