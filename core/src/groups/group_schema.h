#pragma once

namespace corvane::core {

class Database;

// The relay's tables of groups: the groups with their owner and settings, memberships (a left,
// removed or banned member keeps its row with that status), invitation links, join requests, the
// group log of sealed entries and the epoch keys that open them, one sealed copy per member.
void ensureGroupRelaySchema(Database& relayDb);

// How the log's queries name a row's group and kind: through the index of their bounded prefixes, so
// that no text another account wrote into either column is loaded to seek or filter a log.
#define CORVANE_LOG_GROUP_KEY "substr(server_group_id, 1, 257)"
#define CORVANE_LOG_KIND_KEY "substr(kind, 1, 257)"

// The account's own copy of its groups and their members, which the group screens read.
void ensureGroupLocalSchema(Database& accountDb);

}  // namespace corvane::core
