#include "relay/published_prekey.h"

#include <sodium.h>

#include <stdexcept>

#include "crypto/base58.h"
#include "crypto/base64.h"
#include "relay/relay.h"

namespace corvane::core {

bool publishedPrekeyVerified(const nlohmann::json& user) {
    const auto identity = base58Decode(user.value("user_id", ""));
    const auto prekey = base64Decode(user.value("prekey_public_key", ""));
    const auto sig = base64Decode(user.value("prekey_signature", ""));
    if (!identity || identity->size() != crypto_sign_PUBLICKEYBYTES || !prekey || prekey->empty() || !sig ||
        sig->size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(sig->data(), prekey->data(), prekey->size(), identity->data()) == 0;
}

std::string verifiedPublishedPrekey(const Relay& relay, const std::string& userId) {
    auto profile = relay.findUser(userId);
    if (!profile) {
        throw std::runtime_error("user not found");
    }
    // Checked against the id asked for, whatever the stored profile claims to be.
    (*profile)["user_id"] = userId;
    if (!publishedPrekeyVerified(*profile)) {
        throw std::runtime_error("the user's key does not verify");
    }
    return (*profile)["prekey_public_key"].get<std::string>();
}

}  // namespace corvane::core
