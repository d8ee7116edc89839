/*
 * Signs and checks the owner's signature over a profile. The text signed is `userRecord` of the
 * profile with the user id set, prefixed by a fixed tag, so signing and verifying build the same
 * bytes. `shownProfile` uses the check to strip owner-written fields from unverified profiles.
 */
#include "social/profile_signature.h"

#include <sodium.h>

#include "crypto/base58.h"
#include "crypto/base64.h"
#include "crypto/identity.h"
#include "social/user_records.h"

namespace corvane::core {

namespace {

std::string signedText(const std::string& userId, const nlohmann::json& profile) {
    auto record = userRecord(profile);
    // The id passed in replaces whatever id the profile carries, so a record moved under another
    // user's id does not verify.
    record["user_id"] = userId;
    return "corvane-profile-v1\n" + record.dump();
}

}  // namespace

nlohmann::json signedProfile(nlohmann::json profile, const Identity& owner) {
    const auto text = signedText(owner.userId(), profile);
    profile["profile_signature"] =
        base64Encode(owner.sign({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
    return profile;
}

bool profileSignatureValid(const std::string& userId, const nlohmann::json& profile) {
    if (!profile.is_object()) {
        return false;
    }
    const auto it = profile.find("profile_signature");
    if (it == profile.end() || !it->is_string()) {
        return false;
    }
    // The user id is the base58 Ed25519 public key; a wrong length after decoding fails before
    // verification.
    const auto key = base58Decode(userId);
    const auto sig = base64Decode(it->get<std::string>());
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES || !sig || sig->size() != crypto_sign_BYTES) {
        return false;
    }
    const auto text = signedText(userId, profile);
    return crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       text.size(), key->data()) == 0;
}

nlohmann::json shownProfile(const std::string& userId, nlohmann::json profile) {
    // A non-object is returned unchanged; a valid profile keeps every field.
    if (!profile.is_object() || profileSignatureValid(userId, profile)) {
        return profile;
    }
    for (const char* key : {"nickname", "avatar_url", "address", "info", "short_link"}) {
        profile.erase(key);
    }
    return profile;
}

}  // namespace corvane::core
