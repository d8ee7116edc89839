#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane::core {

class Account;
class Context;
class Database;
struct FriendAccepted;

// What social asks of the rooms above it (messaging, groups), whose headers it does not include.
// The library instance installs them once, before the first call.
struct SocialHooks {
    // The groups the account has joined, as the contact picker lists them beside the friends.
    std::function<nlohmann::json(Account& account)> joinedGroups;
    // Puts the "friend accepted" note into the private conversation with the new friend.
    std::function<void(Context& context, Account& account, const FriendAccepted& accepted)> friendAccepted;
    // Gives the private conversation with `peerId` the name the account now shows for that user.
    std::function<void(Context& context, Account& account, const std::string& peerId)> retitleConversation;
    // The account's own records now count a user as a friend, or no longer block one: what they
    // kept out (a group a friend brought the account into) is judged again at its next reading.
    std::function<void(Database& accountDb)> ownRecordsLetIn;
};

void installSocialHooks(SocialHooks hooks);
const SocialHooks& socialHooks();

}  // namespace corvane::core
