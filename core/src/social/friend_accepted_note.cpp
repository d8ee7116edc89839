#include "social/friend_accepted_note.h"

#include "social/social_hooks.h"

namespace corvane::core {

// The conversations belong to messaging, above this room: both go through the hooks it installs.
void noteFriendAccepted(Context& context, Account& account, const FriendAccepted& accepted) {
    socialHooks().friendAccepted(context, account, accepted);
}

void retitleConversation(Context& context, Account& account, const std::string& peerId) {
    socialHooks().retitleConversation(context, account, peerId);
}

}  // namespace corvane::core
