#pragma once

#include <string>

#include "store/database.h"

namespace corvane::core {

class Identity;

// Who agreed to a friendship, in a form nobody else can write. Any account can write the relay's
// contact rows; two accounts are friends only when each one's signature over the pair lies beside
// them. The signer keeps its own record of the friendships it ended, so that its old signature, posted
// again by someone else, does not bring an ended friendship back.
class FriendConsents {
public:
    // `relayDb` holds the signatures, `accountDb` the reading account's own record; tables are made
    // when missing.
    FriendConsents(Database& relayDb, Database& accountDb);

    // `signer` agrees to a friendship with `peer`: it sent a request or accepted one.
    void sign(const Identity& signer, const std::string& peer);
    // `owner` ends the friendship with `peer` (removal or block): both signatures leave the relay.
    void end(const std::string& owner, const std::string& peer, int64_t nowMs);
    // Friends both ways as `owner` sees it: both contact rows, both signatures verifying, and no ending
    // by `owner` since it last signed.
    bool signedBothWays(const std::string& owner, const std::string& peer);

private:
    bool verified(const std::string& signer, const std::string& peer);

    Database& relay_;
    Database& account_;
};

}  // namespace corvane::core
