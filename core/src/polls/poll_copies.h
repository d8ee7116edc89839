#pragma once

#include <string>

namespace corvane::core {

class Account;
class Context;
class GroupSync;
class Messenger;
struct GroupEntry;
struct GroupState;
struct OpenedEntry;

// Brings the account's copy of a poll message up to date with its own count of the poll and pushes
// it; nothing when the account has no such message.
void refreshPollCopy(Context& context, Account& account, Messenger& messenger, const std::string& senderId,
                     const std::string& pollId);

// A poll's entries in the group log, as read at their place (`at`): the rules of a poll message
// ("message" of content type "poll"), a public vote ("vote", signed by its voter), an anonymous one
// (ring-signed over the members `at` holds) and a close ("poll_close": by the creator at any time, or
// by the owner or an admin signed at or after the close time). A vote after a close in the log never
// counts, whatever time it names. Whatever breaks a rule is dropped and logged; nothing here throws.
void readPollEntry(Context& context, Account& account, Messenger& messenger, const GroupState& at,
                   const GroupEntry& entry, const OpenedEntry& opened);

// Once the close time of a timed poll (`ref`: its sender and id, a line apart) passed on this device,
// signs the close it saw into the group's log when the account is the poll's creator, the owner or an
// admin, and the log does not hold one yet.
void signPollCloseSeen(GroupSync& sync, const std::string& serverGroupId, const std::string& ref);

}  // namespace corvane::core
