#pragma once

#include <string>

namespace corvane::core {

class Account;
class Context;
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
// (ring-signed over the members `at` holds) and a close by the creator ("poll_close"). Whatever
// breaks a rule is dropped and logged; nothing here throws.
void readPollEntry(Context& context, Account& account, Messenger& messenger, const GroupState& at,
                   const GroupEntry& entry, const OpenedEntry& opened);

}  // namespace corvane::core
