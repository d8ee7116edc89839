#include "groups/group_log.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "base/log.h"
#include "groups/group_schema.h"
#include "relay/relay.h"
#include "store/database.h"
#include "store/joined_transaction.h"
#include "system/account.h"

// The chain a device takes from a group's log, and what it keeps refused there for its own clock.
namespace corvane::core {

namespace {
constexpr int kChainBatch = 500;
// How many changes one look writes again into a group's log at most.
constexpr int kWriteAgainAtOnce = 32;
std::atomic<int64_t> derived{0};
}  // namespace

int64_t GroupLog::derivations() {
    return derived.load();
}

void GroupLog::keepRefusal(const std::string& sgid, int64_t entryId,
                           const std::optional<std::string>& digest) {
    refused(sgid, entryId, digest);  // loads the kept ones first
    if (digest) {
        // One note a signed change: copies of it add none.
        Statement st(
            account_.database(),
            "INSERT OR IGNORE INTO local_group_refused_changes (server_group_id, digest) VALUES (?1, ?2)");
        st.bind(1, sgid).bind(2, *digest).run();
        refusedChanges_[sgid].insert(*digest);
        return;
    }
    Statement st(account_.database(),
                 "INSERT OR IGNORE INTO local_group_refused (server_group_id, entry_id) VALUES (?1, ?2)");
    st.bind(1, sgid).bind(2, entryId).run();
    refused_[sgid].insert(entryId);
}

bool GroupLog::refused(const std::string& sgid, int64_t entryId, const std::optional<std::string>& digest) {
    auto changes = refusedChanges_.find(sgid);
    if (changes == refusedChanges_.end()) {
        std::set<std::string> digests;
        Statement st(account_.database(),
                     "SELECT digest FROM local_group_refused_changes WHERE server_group_id = ?1");
        st.bind(1, sgid);
        while (st.step()) {
            digests.insert(st.text(0));
        }
        changes = refusedChanges_.emplace(sgid, std::move(digests)).first;
    }
    if (digest) {
        return changes->second.count(*digest) != 0;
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

std::map<int64_t, std::string>& GroupLog::keptDigests(const std::string& sgid) {
    auto it = kept_.find(sgid);
    if (it == kept_.end()) {
        std::map<int64_t, std::string> digests;
        Statement st(account_.database(),
                     "SELECT seq, digest FROM local_group_kept_changes WHERE server_group_id = ?1");
        st.bind(1, sgid);
        while (st.step()) {
            digests[st.integer(0)] = st.text(1);
        }
        it = kept_.emplace(sgid, std::move(digests)).first;
    }
    return it->second;
}

void GroupLog::keepTaken(const std::string& sgid, const GroupChange& change) {
    if (change.text.empty()) {
        return;
    }
    Statement st(
        account_.database(),
        "INSERT INTO local_group_kept_changes (server_group_id, seq, digest, body, entry_id, stands_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(server_group_id, seq) DO UPDATE SET"
        " digest = excluded.digest, body = excluded.body, entry_id = excluded.entry_id,"
        " stands_at = excluded.stands_at");
    st.bind(1, sgid)
        .bind(2, change.seq)
        .bind(3, change.digest)
        .bindBlob(4, change.text)
        .bind(5, change.logId)
        .bind(6, change.standsAt != 0 ? change.standsAt : change.logId)
        .run();
    keptDigests(sgid)[change.seq] = change.digest;
}

void GroupLog::keepChain(const std::string& sgid, const std::vector<GroupChange>& chain) {
    auto& kept = keptDigests(sgid);
    bool left = false;
    for (const auto& c : chain) {
        const auto it = kept.find(c.seq);
        // The same change where it was kept: its entry stays the one it was met in, so that a row moved
        // since is still written again for the readings past it.
        if (it != kept.end() && it->second == c.digest) {
            continue;
        }
        left = left || it != kept.end();
        keepTaken(sgid, c);
    }
    if (left && !chain.empty()) {
        const int64_t end = chain.back().seq;
        Statement st(account_.database(),
                     "DELETE FROM local_group_kept_changes WHERE server_group_id = ?1 AND seq > ?2");
        st.bind(1, sgid).bind(2, end).run();
        kept.erase(kept.upper_bound(end), kept.end());
    }
}

bool GroupLog::holdsCopy(const GroupState& state, const GroupChange& change) {
    if (change.seq > state.seq) {
        return false;
    }
    const auto& kept = keptDigests(state.serverGroupId);
    const auto it = kept.find(change.seq);
    return it != kept.end() && it->second == change.digest;
}

int64_t GroupLog::keptStandsAt(const std::string& sgid, int64_t seq) {
    Statement st(
        account_.database(),
        "SELECT CASE WHEN stands_at != 0 THEN stands_at ELSE entry_id END FROM local_group_kept_changes"
        " WHERE server_group_id = ?1 AND seq = ?2");
    st.bind(1, sgid).bind(2, seq);
    return st.step() ? st.integer(0) : 0;
}

namespace {

// A kept change's signed text as a row written again holds it: naming, outside what was signed, the
// entry it stands at, so that every reader puts it where the device's chain first took it.
std::vector<uint8_t> standingAt(const std::vector<uint8_t>& body, int64_t standsAt) {
    auto outer = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!outer.is_object()) {
        return body;
    }
    outer["at"] = standsAt;
    const auto text = outer.dump();
    return {text.begin(), text.end()};
}

}  // namespace

int GroupLog::writeAgainWhatIsMissing(const std::string& sgid) {
    struct Kept {
        int64_t seq;
        std::string digest;
        std::vector<uint8_t> body;
        int64_t standsAt;
        // The earliest place a copy may stand at and still be taken: a member's change standing
        // before the change it follows is passed over by every reading from the log's start.
        int64_t earliest = 0;
        int64_t foundId = 0;
        std::vector<uint8_t> found;
    };
    std::vector<Kept> missing;
    {
        Statement kept(account_.database(),
                       "SELECT seq, digest, body, entry_id, stands_at FROM local_group_kept_changes"
                       " WHERE server_group_id = ?1 ORDER BY seq");
        kept.bind(1, sgid);
        // The row's body is compared only once its size is the kept one's: a row made huge is never
        // loaded.
        Statement there(relay_.database(), "SELECT 1 FROM group_log WHERE id = ?1 AND " CORVANE_LOG_GROUP_KEY
                                           " = ?2 AND " CORVANE_LOG_KIND_KEY
                                           " = 'change' AND CASE WHEN typeof(body) = 'blob'"
                                           " AND length(body) = ?3 THEN body = ?4 ELSE 0 END");
        // The place of the kept change just before, while the one read follows it.
        std::pair<int64_t, int64_t> parent{-1, 0};
        while (kept.step()) {
            const int64_t seq = kept.integer(0);
            auto body = kept.blob(2);
            const int64_t entryId = kept.integer(3);
            const int64_t standsAt = kept.integer(4) != 0 ? kept.integer(4) : entryId;
            const int64_t earliest = parent.first == seq - 1 ? std::min(parent.second, standsAt) : 0;
            parent = {seq, standsAt};
            there.bind(1, entryId).bind(2, sgid).bind(3, static_cast<int64_t>(body.size())).bindBlob(4, body);
            const bool held = there.step();
            there.reset();
            if (!held) {
                missing.push_back({seq, kept.text(1), std::move(body), standsAt, earliest, 0, {}});
            }
        }
    }
    if (missing.empty()) {
        return 0;
    }
    // Looked for and written in one transaction of the relay's: two devices that took the change
    // never both write it. A round's look: while another writer holds the relay, the next round looks.
    JoinedTransaction tx(relay_.database(), account_.database(), JoinedTransaction::IfHeld::kGiveUp);
    // A change whose signed text stands in the log at or before the entry it stands at here, and not
    // before the change it follows, is still there for every reader: only its row moved. A copy a
    // writer's "at" put earlier than that counts for no reader, so the change is written again. One
    // reading of the log's changes finds them all.
    std::map<std::string, size_t> wanted;
    for (size_t i = 0; i < missing.size(); ++i) {
        wanted.emplace(missing[i].digest, i);
    }
    for (int64_t from = 0;;) {
        const auto batch = entries(sgid, from, 0, kChainBatch, true);
        for (const auto& e : batch) {
            from = e.id;
            const auto digest = changeDigestOf(e);
            const auto it = digest ? wanted.find(*digest) : wanted.end();
            if (it == wanted.end() || missing[it->second].foundId != 0) {
                continue;
            }
            const auto c = readGroupChange(e);
            const auto& k = missing[it->second];
            if (c && c->standsAt <= k.standsAt && c->standsAt >= k.earliest) {
                missing[it->second].foundId = e.id;
                missing[it->second].found = e.body;
            }
        }
        if (batch.size() < static_cast<size_t>(kChainBatch)) {
            break;
        }
    }
    Statement moved(account_.database(),
                    "UPDATE local_group_kept_changes SET entry_id = ?3, body = ?4 WHERE server_group_id = ?1"
                    " AND seq = ?2");
    // An own change is watched where it is written now too.
    Statement own(account_.database(),
                  "UPDATE local_group_own_changes SET met_id = ?3 WHERE server_group_id = ?1 AND seq = ?2"
                  " AND met_id != 0 AND digest = (SELECT digest FROM local_group_kept_changes"
                  " WHERE server_group_id = ?1 AND seq = ?2)");
    int written = 0;
    for (auto& k : missing) {
        int64_t id = k.foundId;
        if (id == 0) {
            // What a writer's rows cost one look stays bounded: the rest waits for the next.
            if (written == kWriteAgainAtOnce) {
                continue;
            }
            k.found = standingAt(k.body, k.standsAt);
            id = appendLogEntry(relay_.database(), now_, sgid, account_.userId(), 0, "change", k.found).id;
            ++written;
        }
        moved.bind(1, sgid).bind(2, k.seq).bind(3, id).bindBlob(4, k.found).run();
        moved.reset();
        own.bind(1, sgid).bind(2, k.seq).bind(3, id).run();
        own.reset();
    }
    tx.commit();
    if (written != 0) {
        logDebug("groups", "a change this device's chain took stands nowhere in the log: written again");
    }
    return written;
}

void GroupLog::readChanges(GroupState& state, int64_t toId) {
    const auto sgid = state.serverGroupId;
    // Derived at most once: the chain read from the start through `toId` holds whatever a second
    // derivation for a later change would. Across a gap, whatever came since may be the missing
    // change, or time may have let it in.
    bool rederive = state.gapAt != 0;
    const auto window = readWindow();
    while (!rederive) {
        const auto batch = entries(sgid, state.throughId, toId, kChainBatch, true);
        for (const auto& e : batch) {
            if (e.id <= state.throughId) {
                continue;
            }
            state.throughId = e.id;
            const auto change = readGroupChange(e);
            // What this device's first reading refused for its time stays refused; a copy of a change
            // the chain holds is nothing new.
            if (!change || refused(sgid, e.id, change->digest) || holdsCopy(state, *change)) {
                continue;
            }
            const bool refusedHere = !applyGroupChange(state, *change, window).empty();
            // A change written again that stands before rows read past: what followed it there, on
            // the chain every reader derives, is read again with it.
            if ((refusedHere && claimsOffChain(state, *change)) ||
                (!refusedHere && change->standsAt < e.id)) {
                rederive = true;
                break;
            }
        }
        if (batch.size() < static_cast<size_t>(kChainBatch)) {
            break;
        }
    }
    if (rederive) {
        state = derive(sgid, toId);
    }
}

bool GroupLog::claimsOffChain(const GroupState& state, const GroupChange& change) {
    return state.created && state.admin(change.actor) && change.digest != state.head;
}

GroupState GroupLog::derive(const std::string& sgid, int64_t toId, std::vector<GroupChange>* chain) {
    ++derived;
    // Every signed change that stands at or before the entry, each under its place and the change it
    // follows, in the order they stand in: a change written again stands where it was first taken,
    // so rows past the entry are read too.
    std::vector<GroupChange> all;
    int64_t last = 0;
    for (int64_t from = 0;;) {
        const auto batch = entries(sgid, from, 0, kChainBatch, true);
        for (const auto& e : batch) {
            from = e.id;
            if (toId != 0 && e.id > toId) {
                if (changeStandsAt(e) <= toId) {
                    if (auto c = readGroupChange(e)) {
                        c->text = e.body;
                        all.push_back(std::move(*c));
                    }
                }
                continue;
            }
            last = e.id;
            if (auto c = readGroupChange(e)) {
                c->text = e.body;
                all.push_back(std::move(*c));
            }
        }
        if (batch.size() < static_cast<size_t>(kChainBatch)) {
            break;
        }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const GroupChange& a, const GroupChange& b) { return a.standsAt < b.standsAt; });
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
    int64_t parentAt = 0;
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
            if ((rank == 2 && c.standsAt < parentAt) || (rank != 0 && refused(sgid, c.logId, c.digest))) {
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
        parentAt = pick->standsAt;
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
