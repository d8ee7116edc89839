#include "assembly/hooks.h"

#include <mutex>

#include "groups/group_store.h"
#include "messaging/conversation_notes.h"
#include "social/social_hooks.h"
#include "system/account.h"

namespace corvane::core {

namespace {

void installSocial() {
    SocialHooks social;
    social.joinedGroups = [](Account& account) { return GroupStore(account.database()).joinedGroups(); };
    social.friendAccepted = writeFriendAcceptedNote;
    social.retitleConversation = retitlePrivateConversation;
    installSocialHooks(std::move(social));
}

}  // namespace

void installAreaHooks() {
    static std::once_flag once;
    std::call_once(once, [] { installSocial(); });
}

}  // namespace corvane::core
