#pragma once

#include <string>

#include "messaging/message_store.h"

namespace corvane::core {

class Account;
class Context;
struct FriendAccepted;
class UserDirectory;

// The private conversation with `peerId` as the list shows it: the name the account gives that user
// (its remark first) and the published avatar. Every writer of the conversation's title uses it.
ConversationInfo privateConversation(UserDirectory& directory, const std::string& peerId);

// Opens the private conversation with the new friend and puts the "friend accepted" system message
// into it through the message store, then tells the screens (chatMessageNew with the message,
// conversationUpdate). A notice heard twice adds nothing.
void writeFriendAcceptedNote(Context& context, Account& account, const FriendAccepted& accepted);

// Sets the title of the private conversation with `peerId`, if there is one, to the name the account
// now shows for that user (after a remark or a profile change), and tells the list.
void retitlePrivateConversation(Context& context, Account& account, const std::string& peerId);

}  // namespace corvane::core
