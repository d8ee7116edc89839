/*
 * Checks the prekey a user publishes in the relay's directory: whether its identity key signed it,
 * and what order its order signature gives it. verifiedPublishedPrekey fetches the profile, pins
 * its user_id to the id asked for, rejects it unless the prekey signature verifies, then returns
 * the key with its order.
 */
#include "relay/published_prekey.h"

#include <sodium.h>

#include <stdexcept>

#include "crypto/base58.h"
#include "crypto/base64.h"
#include "crypto/content_seal.h"
#include "relay/relay.h"

namespace corvane::core {

bool publishedPrekeyVerified(const nlohmann::json& user) {
    const auto identity = base58Decode(user.value("user_id", ""));
    const auto prekey = base64Decode(user.value("prekey_public_key", ""));
    const auto sig = base64Decode(user.value("prekey_signature", ""));
    // The identity must decode to exactly a signing public key and the signature to exactly
    // crypto_sign_BYTES; the message checked is the decoded prekey bytes, not its base64 text.
    if (!identity || identity->size() != crypto_sign_PUBLICKEYBYTES || !prekey || prekey->empty() || !sig ||
        sig->size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(sig->data(), prekey->data(), prekey->size(), identity->data()) == 0;
}

std::string prekeyOrderStatement(const std::string& prekeyBase64, int64_t signedAtMs) {
    return "corvane-prekey-order-v1\n" + prekeyBase64 + "\n" + std::to_string(signedAtMs);
}

int64_t publishedPrekeyOrder(const nlohmann::json& user) {
    const auto at = user.find("prekey_signed_at");
    const auto sig = user.find("prekey_order_signature");
    const auto key = user.find("prekey_public_key");
    const auto id = user.find("user_id");
    // Any missing field, a non-integer or non-positive time, or a non-string key, id or signature
    // gives order 0.
    if (at == user.end() || !at->is_number_integer() || at->get<int64_t>() <= 0 || sig == user.end() ||
        !sig->is_string() || key == user.end() || !key->is_string() || id == user.end() || !id->is_string()) {
        return 0;
    }
    const auto signedAt = at->get<int64_t>();
    return ContentSeal::verify(prekeyOrderStatement(key->get<std::string>(), signedAt),
                               sig->get<std::string>(), id->get<std::string>())
               ? signedAt
               : 0;
}

VerifiedPrekey verifiedPublishedPrekey(const Relay& relay, const std::string& userId) {
    auto profile = relay.findUser(userId);
    if (!profile) {
        throw std::runtime_error("user not found");
    }
    // Checked against the id asked for, whatever the stored profile claims to be.
    (*profile)["user_id"] = userId;
    if (!publishedPrekeyVerified(*profile)) {
        throw std::runtime_error("the user's key does not verify");
    }
    // An order that fails to verify only makes it 0; the key is still returned.
    return {(*profile)["prekey_public_key"].get<std::string>(), publishedPrekeyOrder(*profile)};
}

}  // namespace corvane::core
