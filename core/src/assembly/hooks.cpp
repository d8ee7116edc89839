/*
 * Connects the hook tables of the social, messaging-group and group-poll areas to the group store,
 * group sync, poll ledger and note functions that answer them. Each install function fills one
 * hooks struct with lambdas or free functions and hands it over by move. installAreaHooks runs the
 * three installs once per process, so a second Core, or any later call, reuses the first
 * installation.
 */
#include "assembly/hooks.h"

#include <mutex>

#include "groups/group_poll_hooks.h"
#include "groups/group_store.h"
#include "groups/group_sync.h"
#include "messaging/conversation_notes.h"
#include "messaging/group_hooks.h"
#include "polls/poll_copies.h"
#include "polls/poll_ledger.h"
#include "social/social_hooks.h"
#include "system/account.h"

namespace corvane::core {

namespace {

void installSocial() {
    SocialHooks social;
    // A GroupStore is built over the account's database on each call; the hook holds no store of
    // its own.
    social.joinedGroups = [](Account& account) { return GroupStore(account.database()).joinedGroups(); };
    social.friendAccepted = writeFriendAcceptedNote;
    social.retitleConversation = retitlePrivateConversation;
    // Takes the database itself rather than an Account, so the caller decides which account
    // database is cleaned.
    social.ownRecordsLetIn = [](Database& accountDb) { GroupStore(accountDb).forgetNotTaken(); };
    installSocialHooks(std::move(social));
}

void installMessagingGroups() {
    MessagingGroupHooks groups;
    groups.face = [](Account& account, const std::string& localGroupId) -> std::optional<GroupFace> {
        const auto g = GroupStore(account.database()).byLocalId(localGroupId);
        // No group under this local id gives nullopt, which callers can tell apart from a group
        // with an empty name or avatar.
        if (!g) {
            return std::nullopt;
        }
        return GroupFace{g->name, g->avatar};
    };
    groups.faces = [](Account& account) {
        std::unordered_map<std::string, GroupFace> faces;
        for (auto& g : GroupStore(account.database()).all()) {
            // Name and avatar are moved out of each record returned by all(); emplace keeps the
            // first record when two share a localId.
            faces.emplace(g.localId, GroupFace{std::move(g.name), std::move(g.avatar)});
        }
        return faces;
    };
    groups.checkCanSend = [](Context& context, const std::shared_ptr<Account>& account,
                             const std::string& localGroupId) {
        GroupSync(context, account).checkCanSend(localGroupId);
    };
    groups.post = [](Context& context, const std::shared_ptr<Account>& account,
                     const std::string& localGroupId, const std::string& kind, nlohmann::json payload,
                     bool slowModed) {
        // Only the posted message's id and time go back to messaging, as a GroupPost.
        const auto posted =
            GroupSync(context, account).postMessage(localGroupId, kind, std::move(payload), slowModed);
        return GroupPost{posted.id, posted.time};
    };
    installMessagingGroupHooks(std::move(groups));
}

void installGroupPolls() {
    GroupPollHooks polls;
    polls.readEntry = readPollEntry;
    polls.refreshCopy = refreshPollCopy;
    polls.closeSeen = signPollCloseSeen;
    // The caller supplies nowMs, so the ledger compares poll deadlines against a time it is given
    // rather than one it reads itself.
    polls.anyOpenAnonymous = [](Database& accountDb, const std::string& serverGroupId, int64_t nowMs) {
        return PollLedger(accountDb).anyOpenAnonymous(serverGroupId, nowMs);
    };
    installGroupPollHooks(std::move(polls));
}

}  // namespace

void installAreaHooks() {
    static std::once_flag once;
    // std::call_once makes concurrent first callers wait until the three installs end; if one
    // throws, the next call tries again.
    std::call_once(once, [] {
        installSocial();
        installMessagingGroups();
        installGroupPolls();
    });
}

}  // namespace corvane::core
