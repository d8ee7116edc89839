#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "relay/published_prekey.h"

namespace corvane::core {

class Account;
class Relay;

// Other users as the open account sees them: their published profiles in the relay's directory, with
// the account's own remarks, and which profiles changed since the account last looked.
class UserDirectory {
public:
    UserDirectory(Relay& relay, Account& account);

    // The full `User` record of a published user.
    std::optional<nlohmann::json> user(const std::string& userId);
    // The `UserSimpleInfo` of a published user, with this account's remark.
    std::optional<nlohmann::json> simpleInfo(const std::string& userId);
    // Remark, else nickname, else the shortened id; also for users never published.
    std::string displayName(const std::string& userId);
    // Users whose id is `text` or whose nickname contains it (ASCII case ignored); never the account
    // itself. An exact id comes first.
    nlohmann::json search(const std::string& text, int limit);
    // Whether the published prekey carries a valid signature by the user's identity key.
    static bool prekeyVerified(const nlohmann::json& user);
    // The published prekey of `userId` with its order when its signature by that user's identity key
    // verifies; throws std::runtime_error otherwise, so nothing is sealed to a substituted key.
    static VerifiedPrekey verifiedPrekey(const Relay& relay, const std::string& userId);

    // Remembers the version of a profile the account was shown.
    void markSeen(const std::string& userId, int64_t updateTime);
    // The ids among `userIds` whose published profile changed since it was last shown; they count as
    // shown afterwards.
    std::vector<std::string> changedSinceSeen(const std::vector<std::string>& userIds);

private:
    Relay& relay_;
    Account& account_;
};

}  // namespace corvane::core
