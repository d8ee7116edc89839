// What the live reading took from a group's log, entry by entry, and the stretch of it read again once
// the chain is whole. Every reader of the same signed log decides alike: a stretch read again is
// judged by the rules the live reading judged it by, slow mode included, so it starts from each
// member's last send as the reading counted it there and counts every message it passes.
#include <sodium.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "groups/group_sync.h"
#include "store/database.h"
#include "store/joined_transaction.h"
#include "system/account.h"
#include "system/after_commit.h"

namespace corvane::core {

namespace {

constexpr int kReadAgainBatch = 500;

std::vector<uint8_t> entryDigest(const GroupEntry& entry) {
    // Everything the reader goes by: the sender column, epoch and kind are bound into the seal too.
    std::vector<uint8_t> d(32);
    crypto_generichash_state h;
    crypto_generichash_init(&h, nullptr, 0, d.size());
    const std::string head = entry.senderId + '\n' + std::to_string(entry.epoch) + '\n' + entry.kind + '\n';
    crypto_generichash_update(&h, reinterpret_cast<const unsigned char*>(head.data()), head.size());
    crypto_generichash_update(&h, entry.body.data(), entry.body.size());
    crypto_generichash_final(&h, d.data(), d.size());
    return d;
}

struct TakenSend {
    std::string senderId;
    int64_t sentAt = 0;
};

// Each sender's last send as the live reading counted it through the entry `throughId`.
std::map<std::string, int64_t> countedThrough(Database& db, const std::string& sgid, int64_t throughId) {
    Statement st(db,
                 "SELECT sender_id, MAX(counted) FROM local_group_taken WHERE server_group_id = ?1"
                 " AND entry_id <= ?2 AND sender_id != '' AND counted > 0 GROUP BY sender_id");
    st.bind(1, sgid).bind(2, throughId);
    std::map<std::string, int64_t> out;
    while (st.step()) {
        out[st.text(0)] = st.integer(1);
    }
    return out;
}

// The messages the live reading took with fromId < entry <= throughId, by entry.
std::map<int64_t, TakenSend> sendsTaken(Database& db, const std::string& sgid, int64_t fromId,
                                        int64_t throughId) {
    Statement st(db,
                 "SELECT entry_id, sender_id, sent_at FROM local_group_taken WHERE server_group_id = ?1"
                 " AND entry_id > ?2 AND entry_id <= ?3 AND sender_id != ''");
    st.bind(1, sgid).bind(2, fromId).bind(3, throughId);
    std::map<int64_t, TakenSend> out;
    while (st.step()) {
        out[st.integer(0)] = {st.text(1), st.integer(2)};
    }
    return out;
}

}  // namespace

void GroupSync::noteTaken(const GroupEntry& entry, const Took& took) {
    Statement st(account_->database(),
                 "INSERT OR REPLACE INTO local_group_taken"
                 " (server_group_id, entry_id, digest, sender_id, sent_at, counted)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    st.bind(1, entry.serverGroupId).bind(2, entry.id).bindBlob(3, entryDigest(entry));
    st.bind(4, took.message ? entry.senderId : std::string()).bind(5, took.sentAt).bind(6, took.counted);
    st.run();
}

bool GroupSync::wasTaken(const GroupEntry& entry) {
    Statement st(account_->database(),
                 "SELECT digest FROM local_group_taken WHERE server_group_id = ?1 AND entry_id = ?2");
    st.bind(1, entry.serverGroupId).bind(2, entry.id);
    return st.step() && st.blob(0) == entryDigest(entry);
}

bool GroupSync::readAgainNow(const GroupState& state) const {
    return rereadFrom_ != 0 && !rederive_ && state.gapAt == 0 && derivedThrough_ == state.throughId &&
           derivedThrough_ > rereadFrom_;
}

size_t GroupSync::readAgain(const LocalGroup& local, int64_t fromId, int64_t throughId, GroupState& live) {
    const auto window = log_.readWindow();
    GroupState at;
    at.serverGroupId = local.serverId;
    size_t next = 0;
    size_t count = 0;
    AfterCommit after;
    {
        JoinedTransaction tx(account_->database());
        auto& db = account_->database();
        // Kept beside the state, which names a member only once the chain lets them in.
        auto lastSent = countedThrough(db, local.serverId, fromId);
        const auto taken = sendsTaken(db, local.serverId, fromId, throughId);
        for (int64_t from = fromId;;) {
            const auto batch = log_.entries(local.serverId, from, throughId, kReadAgainBatch);
            for (const auto& entry : batch) {
                from = entry.id;
                // The state at each entry: the derived chain's changes that stand before it.
                while (next < chain_.size() && chain_[next].standsAt < entry.id) {
                    applyGroupChange(at, chain_[next++], window);
                }
                if (entry.kind == "change") {
                    continue;
                }
                if (wasTaken(entry)) {
                    // Shown already, and counted as this chain counts it at its place.
                    const auto send = taken.find(entry.id);
                    if (send != taken.end() && at.slowModeInterval > 0) {
                        auto& last = lastSent[send->second.senderId];
                        last = std::max({last, send->second.sentAt, at.time});
                    }
                    continue;
                }
                const auto sender = at.members.find(entry.senderId);
                const auto counted = lastSent.find(entry.senderId);
                if (sender != at.members.end() && counted != lastSent.end()) {
                    sender->second.lastSentAt = std::max(sender->second.lastSentAt, counted->second);
                }
                Took took;
                applyReadable(local, at, entry, window, &took);
                if (took.entry) {
                    ++count;
                    if (took.counted > 0) {
                        auto& last = lastSent[entry.senderId];
                        last = std::max(last, took.counted);
                    }
                }
            }
            if (batch.size() < static_cast<size_t>(kReadAgainBatch)) {
                break;
            }
        }
        // What follows is judged by what this stretch counted, as a reader of it from the start would.
        for (auto& [id, m] : live.members) {
            const auto counted = lastSent.find(id);
            if (counted != lastSent.end()) {
                m.lastSentAt = std::max(m.lastSentAt, counted->second);
            }
        }
        log_.saveReading(live);
        tx.commit();
    }
    after.run();
    return count;
}

}  // namespace corvane::core
