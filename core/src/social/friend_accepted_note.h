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
// into it, then tells the screens (chatMessageNew with the message, conversationUpdate). A notice
// heard twice adds nothing. Messaging does the writing, through the social hooks.
void noteFriendAccepted(Context& context, Account& account, const FriendAccepted& accepted);

// Sets the title of the private conversation with `peerId`, if there is one, to the name the account
// now shows for that user (after a remark or a profile change), and tells the list; through the
// social hooks as well.
void retitleConversation(Context& context, Account& account, const std::string& peerId);

}  // namespace corvane::core
