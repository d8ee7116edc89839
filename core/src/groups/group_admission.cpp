// Which groups the account takes into its own copy, and what its own steps are judged by. The relay's
// membership rows, join requests and notices are anyone's to write, and a group's log can name any
// account: only a change the account signed itself, one by a user it counts as a friend and does not
// block, or an admin's approval of the application it made itself and did not withdraw, brings it
// in. That holds for a group the account holds already (one it left, or applied to) as for a new one.
#include <algorithm>

#include "groups/group_schema.h"
#include "groups/group_sync.h"
#include "relay/relay.h"
#include "social/own_relationships.h"
#include "system/account.h"
#include "system/context.h"

namespace corvane::core {

GroupRules::Judge GroupSync::judge() {
    return {[this](const std::string& sgid) { return log_.head(sgid); },
            [this](const std::string& user) { return ownFriend(user); }};
}

bool GroupSync::ownFriend(const std::string& userId) {
    return OwnRelationships(account_->database(), relay_->database(), account_->identity(),
                            context_.clock().nowMs())
        .mayBringIntoGroup(userId);
}

bool GroupSync::letInByFriend(const std::string& sgid) {
    return letIn(sgid, log_.head(sgid));
}

bool GroupSync::letIn(const std::string& sgid, const GroupState& state) {
    const auto* mine = state.member(me());
    if (!mine || !mine->joined()) {
        return false;
    }
    // Judged once, when the membership began (by its place, the same whichever row of it a reading
    // took): a friendship ended later does not put the account out.
    const auto admission = store_.admission(sgid);
    if (admission.admittedAt == mine->joinedAt) {
        return true;
    }
    // The change as the reading took it, from its row: a writer's "at" cannot move an approval
    // before the application it answers.
    const auto entries = log_.entries(sgid, mine->joinedRow - 1, mine->joinedRow, 1, true);
    const auto change = entries.empty() ? std::nullopt : readGroupChange(entries.front());
    if (!change) {
        return false;
    }
    const bool approvedApplication =
        change->op == "approve" && admission.appliedAfter >= 0 && mine->joinedRow > admission.appliedAfter;
    if (change->actor != me() && !approvedApplication && !ownFriend(change->actor)) {
        return false;
    }
    store_.admit(sgid, mine->joinedAt);
    return true;
}

namespace {

bool changeAfter(Database& relayDb, const std::string& sgid, int64_t id) {
    Statement st(relayDb, "SELECT 1 FROM group_log WHERE " CORVANE_LOG_GROUP_KEY
                          " = ?1 AND id > ?2 AND " CORVANE_LOG_KIND_KEY " = 'change' LIMIT 1");
    st.bind(1, sgid).bind(2, id);
    return st.step();
}

}  // namespace

std::optional<LocalGroup> GroupSync::taken(const std::string& sgid) {
    auto held = store_.byServerId(sgid);
    // Judged again only once a change came after the last judgement: most readings meet messages.
    if (held) {
        const auto judgedThrough = store_.admission(sgid).judgedThrough;
        if (judgedThrough > 0 && !changeAfter(relay_->database(), sgid, judgedThrough)) {
            return held;
        }
    }
    const auto state = log_.head(sgid);
    // A held group is read on while its log has the account outside; once it has it in, only as a
    // new one would be.
    if (!(held && !state.joined(me())) && !letIn(sgid, state)) {
        return std::nullopt;
    }
    auto local = held ? *held : store_.ensure(sgid);
    store_.judged(sgid, std::max<int64_t>(state.throughId, 1));
    return local;
}

}  // namespace corvane::core
