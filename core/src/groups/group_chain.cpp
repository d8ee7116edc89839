#include "groups/group_log.h"

#include <algorithm>
#include <map>
#include <set>

#include "store/database.h"
#include "system/account.h"

// The chain a device takes from a group's log, and what it keeps refused there for its own clock.
namespace corvane::core {

namespace {
constexpr int kChainBatch = 500;
}  // namespace

void GroupLog::keepRefusal(const std::string& sgid, int64_t entryId, std::optional<int64_t> place) {
    refused(sgid, entryId, place);  // loads the kept ones first
    if (place) {
        // One row a place: a member who writes thousands of changes dated ahead at one place leaves
        // one note, not one for each.
        Statement st(
            account_.database(),
            "INSERT INTO local_group_refused_places (server_group_id, seq, first_id, last_id)"
            " VALUES (?1, ?2, ?3, ?3) ON CONFLICT(server_group_id, seq) DO UPDATE SET"
            " first_id = MIN(first_id, excluded.first_id), last_id = MAX(last_id, excluded.last_id)");
        st.bind(1, sgid).bind(2, *place).bind(3, entryId).run();
        auto [range, added] = refusedPlaces_[sgid].try_emplace(*place, entryId, entryId);
        range->second = {std::min(range->second.first, entryId), std::max(range->second.second, entryId)};
        return;
    }
    Statement st(account_.database(),
                 "INSERT OR IGNORE INTO local_group_refused (server_group_id, entry_id) VALUES (?1, ?2)");
    st.bind(1, sgid).bind(2, entryId).run();
    refused_[sgid].insert(entryId);
}

bool GroupLog::refused(const std::string& sgid, int64_t entryId, std::optional<int64_t> place) {
    auto places = refusedPlaces_.find(sgid);
    if (places == refusedPlaces_.end()) {
        std::map<int64_t, std::pair<int64_t, int64_t>> ranges;
        Statement st(
            account_.database(),
            "SELECT seq, first_id, last_id FROM local_group_refused_places WHERE server_group_id = ?1");
        st.bind(1, sgid);
        while (st.step()) {
            ranges[st.integer(0)] = {st.integer(1), st.integer(2)};
        }
        places = refusedPlaces_.emplace(sgid, std::move(ranges)).first;
    }
    if (place) {
        const auto range = places->second.find(*place);
        if (range != places->second.end() && entryId >= range->second.first &&
            entryId <= range->second.second) {
            return true;
        }
    }
    auto it = refused_.find(sgid);
    if (it == refused_.end()) {
        std::set<int64_t> ids;
        Statement st(account_.database(),
                     "SELECT entry_id FROM local_group_refused WHERE server_group_id = ?1");
        st.bind(1, sgid);
        while (st.step()) {
            ids.insert(st.integer(0));
        }
        it = refused_.emplace(sgid, std::move(ids)).first;
    }
    return it->second.count(entryId) != 0;
}

void GroupLog::readChanges(GroupState& state, int64_t toId) {
    const auto sgid = state.serverGroupId;
    if (state.gapAt != 0) {
        // Whatever came since may be the missing change, or time may have let it in.
        state = derive(sgid, toId);
        return;
    }
    const auto window = readWindow();
    for (;;) {
        const auto batch = entries(sgid, state.throughId, toId, kChainBatch, true);
        for (const auto& e : batch) {
            if (e.id <= state.throughId) {
                continue;
            }
            state.throughId = e.id;
            const auto change = readGroupChange(e);
            // What this device's first reading refused for its time stays refused.
            if (!change || refused(sgid, e.id, change->seq)) {
                continue;
            }
            const bool gap = state.gapAt != 0;
            if (applyGroupChange(state, *change, window).empty() ? gap : claimsOffChain(state, *change)) {
                state = derive(sgid, e.id);
            }
        }
        if (batch.size() < static_cast<size_t>(kChainBatch)) {
            return;
        }
    }
}

bool GroupLog::claimsOffChain(const GroupState& state, const GroupChange& change) {
    return state.created && state.admin(change.actor) && change.digest != state.head;
}

GroupState GroupLog::derive(const std::string& sgid, int64_t toId, std::vector<GroupChange>* chain) {
    // Every signed change up to the entry, each under its place and the change it follows.
    std::vector<GroupChange> all;
    int64_t last = 0;
    for (int64_t from = 0;;) {
        const auto batch = entries(sgid, from, toId, kChainBatch, true);
        for (const auto& e : batch) {
            from = last = e.id;
            if (auto c = readGroupChange(e)) {
                all.push_back(std::move(*c));
            }
        }
        if (batch.size() < static_cast<size_t>(kChainBatch)) {
            break;
        }
    }
    std::map<std::pair<int64_t, std::string>, std::vector<size_t>> following;
    std::map<std::string, size_t> byDigest;
    for (size_t i = 0; i < all.size(); ++i) {
        following[{all[i].seq, all[i].prev}].push_back(i);
        byDigest.try_emplace(all[i].digest, i);
    }
    const auto window = readWindow();
    GroupState state;
    state.serverGroupId = sgid;
    // The owner's furthest change (the latest she signed at the furthest place) and what it follows,
    // back as far as the log holds it: she signed each on the chain she read, so it is the group's
    // whoever wrote other rows at those places.
    std::set<std::string> vouched;
    const GroupChange* furthest = nullptr;
    std::set<std::string> taken;
    int64_t parentId = 0;
    for (;;) {
        if (state.created && !furthest) {
            for (const auto& c : all) {
                if (c.actor == state.ownerId &&
                    (!furthest || std::pair(c.seq, c.time) > std::pair(furthest->seq, furthest->time))) {
                    furthest = &c;
                }
            }
            for (const auto* c = furthest; c && vouched.insert(c->digest).second && c->seq > 0;) {
                const auto up = byDigest.find(c->prev);
                c = up != byDigest.end() && all[up->second].seq == c->seq - 1 ? &all[up->second] : nullptr;
            }
        }
        const auto here = following.find({state.seq + 1, state.head});
        if (here == following.end()) {
            break;
        }
        // Tried in that order, each on the state itself: a change refused leaves no trace in it.
        std::vector<std::pair<int, size_t>> order;
        for (const auto i : here->second) {
            const auto& c = all[i];
            const int rank = vouched.count(c.digest) != 0 ? 0 : state.admin(c.actor) ? 1 : 2;
            // A member's change counts only after what it follows: one written before it was made
            // for another chain. What this device refused for its time stays refused unless the
            // owner's later change vouches for it.
            if ((rank == 2 && c.logId < parentId) || (rank != 0 && refused(sgid, c.logId, c.seq))) {
                continue;
            }
            order.emplace_back(rank, i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        const GroupChange* pick = nullptr;
        for (const auto& [rank, i] : order) {
            if (applyGroupChange(state, all[i], window).empty()) {
                pick = &all[i];
                break;
            }
        }
        if (!pick) {
            break;
        }
        parentId = pick->logId;
        taken.insert(pick->digest);
        if (chain) {
            chain->push_back(*pick);
        }
    }
    state.throughId = std::max(toId, last);
    // A change of the owner's or an admin's that this chain does not hold, and that claims a place
    // past it or builds on another change at its last place: one of theirs is missing here.
    state.gapAt = 0;
    if (furthest && taken.count(furthest->digest) == 0) {
        state.gapAt = furthest->logId;
    }
    for (const auto& c : all) {
        if (state.gapAt == 0 && c.seq > state.seq && state.admin(c.actor) &&
            !(c.seq == state.seq + 1 && c.prev == state.head)) {
            state.gapAt = c.logId;
        }
    }
    return state;
}

}  // namespace corvane::core
