#pragma once

#include <cstdint>
#include <string>

namespace corvane::core {

class Account;
class Context;

struct FriendAccepted {
    std::string accepterId;
    std::string requesterId;
    std::string clientMessageId;  // the same on both sides
    int64_t timestamp = 0;
};

// Opens the private conversation with the new friend and puts the "friend accepted" system message
// into it, then tells the screens (chatMessageNew with the message, conversationUpdate).
//
// Until the message store keeps conversations, the message is kept in a table of its own
// ("system_notes") from which the message store can take it over.
void noteFriendAccepted(Context& context, Account& account, const FriendAccepted& accepted);

}  // namespace corvane::core
