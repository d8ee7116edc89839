#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corvane::core {

class Identity;

// Profiles in the relay's directory are signed by their owner's identity key over the whole record,
// so that whoever can write the relay cannot put another nickname or avatar under a user's id.

// `profile` with its "profile_signature".
nlohmann::json signedProfile(nlohmann::json profile, const Identity& owner);
// Whether `profile` carries a valid signature by the identity key that is `userId`.
bool profileSignatureValid(const std::string& userId, const nlohmann::json& profile);
// The profile as it may be shown: the fields the owner writes are blanked unless its signature holds.
nlohmann::json shownProfile(const std::string& userId, nlohmann::json profile);

}  // namespace corvane::core
