#pragma once

namespace corvane::core {

class Database;

// The relay's tables of groups: the groups with their owner and settings, memberships (a left,
// removed or banned member keeps its row with that status), invitation links, join requests, the
// group log of sealed entries and the epoch keys that open them, one sealed copy per member.
void ensureGroupRelaySchema(Database& relayDb);

// The account's own copy of its groups and their members, which the group screens read.
void ensureGroupLocalSchema(Database& accountDb);

}  // namespace corvane::core
