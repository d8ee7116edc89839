#pragma once

#include <string>

namespace bench_seed {

// A relay as it stands after `members - 1` users joined the owner's group through an open invitation
// link (the first `admins` of them made administrators) and `friends` users became the owner's
// friends: the last half of the friends are members, the others not. Every user has its own keys and
// a signed profile; every change is signed by its actor and follows the group's signed log, and every
// friendship carries both sides' signed consents, as real clients leave them. Member i is nicknamed
// "Member i". Written in one transaction beside the running core; `scratchDir` holds what the owner's
// side of the seeding keeps for itself. Returns what failed, or nothing.
struct Plan {
    std::string relayDir;
    std::string scratchDir;
    std::string ownerIdentityJson;
    std::string serverGroupId;
    int members = 0;
    int friends = 0;
    int admins = 0;
};
std::string seedRelay(const Plan& plan);

}  // namespace bench_seed
