#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corvane::core {

class Relay;

// Whether the prekey a `User` record publishes carries a valid signature by the user's identity key.
bool publishedPrekeyVerified(const nlohmann::json& user);

// A published prekey whose signature verified, with its place among the user's prekeys: the time
// its owner signed it (`prekey_signed_at`, covered by `prekey_order_signature`), 0 for the phrase's
// own prekey and for one whose order is missing or does not verify. Of two of a user's prekeys the
// one of the higher order is provably the newer; an older one offered again never wins over it.
struct VerifiedPrekey {
    std::string key;  // base64
    int64_t order = 0;
};

// What the order signature of a rotated prekey covers.
std::string prekeyOrderStatement(const std::string& prekeyBase64, int64_t signedAtMs);
// The order of the prekey a `User` record publishes, when its order signature verifies; else 0.
int64_t publishedPrekeyOrder(const nlohmann::json& user);

// The published prekey of `userId` when its signature by that user's identity key verifies; throws
// std::runtime_error otherwise, so nothing is sealed to a substituted key.
VerifiedPrekey verifiedPublishedPrekey(const Relay& relay, const std::string& userId);

}  // namespace corvane::core
