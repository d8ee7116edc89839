#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corvane::core {

class Relay;

// Whether the prekey a `User` record publishes carries a valid signature by the user's identity key.
bool publishedPrekeyVerified(const nlohmann::json& user);

// The published prekey of `userId` (base64) when its signature by that user's identity key verifies;
// throws std::runtime_error otherwise, so nothing is sealed to a substituted key.
std::string verifiedPublishedPrekey(const Relay& relay, const std::string& userId);

}  // namespace corvane::core
