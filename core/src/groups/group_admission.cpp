// Which groups the account takes into its own copy. The relay's membership rows, join requests and
// notices are anyone's to write, and a group's log can name any account: only a change the account
// signed itself, or one by a user it counts as a friend and does not block, brings it in.
#include "groups/group_sync.h"
#include "relay/relay.h"
#include "social/own_relationships.h"
#include "system/account.h"
#include "system/context.h"

namespace corvane::core {

bool GroupSync::letInByFriend(const std::string& sgid) {
    const auto state = log_.head(sgid);
    const auto* mine = state.member(me());
    if (!mine || !mine->joined()) {
        return false;
    }
    const auto entries = log_.entries(sgid, mine->joinedAt - 1, mine->joinedAt, 1, true);
    const auto change = entries.empty() ? std::nullopt : readGroupChange(entries.front());
    if (!change) {
        return false;
    }
    return change->actor == me() || OwnRelationships(account_->database(), relay_->database(),
                                                     account_->identity(), context_.clock().nowMs())
                                        .mayBringIntoGroup(change->actor);
}

std::optional<LocalGroup> GroupSync::taken(const std::string& sgid) {
    if (auto held = store_.byServerId(sgid)) {
        return held;
    }
    if (!letInByFriend(sgid)) {
        return std::nullopt;
    }
    return store_.ensure(sgid);
}

}  // namespace corvane::core
