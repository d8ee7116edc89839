#pragma once

#include <string>

namespace corvane::core {

class Account;
class Context;
class Messenger;
class Relay;

// Brings the account's copy of a poll message up to date with the relay's counts and the account's
// own votes, and pushes it; nothing when the account has no such message.
void refreshPollCopy(Context& context, Account& account, Messenger& messenger, Relay& relay,
                     const std::string& senderId, const std::string& pollId);

}  // namespace corvane::core
