#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corvane::core {

class Account;
class Context;
class Database;
class GroupSync;
class Messenger;
struct GroupEntry;
struct GroupState;
struct OpenedEntry;

// What the reader of a group's log hands to polls, which lie above groups (a poll is counted from
// the log's state, so polls include groups, never the other way). The library instance installs them
// once, before the first call.
struct GroupPollHooks {
    // Reads one poll entry (a poll message, a vote, an anonymous vote, a close) at its place `at`.
    std::function<void(Context& context, Account& account, Messenger& messenger, const GroupState& at,
                       const GroupEntry& entry, const OpenedEntry& opened)>
        readEntry;
    // Brings the account's copy of a poll message up to date and pushes it.
    std::function<void(Context& context, Account& account, Messenger& messenger, const std::string& senderId,
                       const std::string& pollId)>
        refreshCopy;
    // Once the close time of the poll `ref` (its sender and id) passed on this device: signs into the
    // group's log that it saw the poll closed, when the account may (see readEntry).
    std::function<void(GroupSync& sync, const std::string& serverGroupId, const std::string& ref)> closeSeen;
    // Whether an anonymous poll of the group is open at `nowMs`.
    std::function<bool(Database& accountDb, const std::string& serverGroupId, int64_t nowMs)>
        anyOpenAnonymous;
};

void installGroupPollHooks(GroupPollHooks hooks);
const GroupPollHooks& groupPollHooks();

}  // namespace corvane::core
