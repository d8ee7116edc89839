#include "social/relationships.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "crypto/peer_json.h"
#include "relay/relay_limits.h"
#include "social/profile_signature.h"
#include "social/social_schema.h"
#include "social/user_records.h"
#include "store/bounded_cells.h"
#include "store/joined_transaction.h"

namespace corvane::core {

namespace {

// Columns 0..2 of the list queries: the user id, the row of the published profile (may be NULL) and
// the remark.
constexpr const char* kListColumns =
    "SELECT x.id, u.rowid, coalesce(r.remark, '') FROM (%s) x"
    " LEFT JOIN users u ON u.user_id = x.id"
    " LEFT JOIN remarks r ON r.owner_id = ?1 AND r.target_id = x.id";

std::string listQuery(const std::string& inner, const std::string& tail) {
    std::string sql = kListColumns;
    sql.replace(sql.find("%s"), 2, inner);
    return sql + tail;
}

nlohmann::json readList(Database& db, Statement& st) {
    struct Listed {
        std::string id;
        std::optional<int64_t> profileRow;
        std::string remark;
    };
    std::vector<Listed> listed;
    while (st.step()) {
        listed.push_back(
            {st.text(0), st.isNull(1) ? std::nullopt : std::optional(st.integer(1)), st.text(2)});
    }
    // Anyone writes their own profile row: each is sized before it is read, and one too large reads as
    // no profile.
    BoundedCells profiles(db, "users", {{"profile", relay_limits::kProfile}});
    auto out = nlohmann::json::array();
    for (const auto& l : listed) {
        auto profile = nlohmann::json::object();
        if (l.profileRow) {
            const auto row = profiles.read(*l.profileRow);
            profile = row.outcome == BoundedCells::Outcome::kRead ? parsePeerJson(row.cells[0]) : profile;
        }
        out.push_back(simpleInfo(l.id, shownProfile(l.id, profile), l.remark));
    }
    return out;
}

}  // namespace

Relationships::Relationships(Database& relayDb) : db_(relayDb) {
    ensureSocialSchema(db_);
}

Relationships::Status Relationships::status(const std::string& owner, const std::string& peer) {
    if (blocks(owner, peer)) {
        return kBlocked;
    }
    return isFriend(owner, peer) ? kFriend : kNone;
}

bool Relationships::isFriend(const std::string& owner, const std::string& peer) {
    Statement st(db_, "SELECT 1 FROM contacts WHERE owner_id = ?1 AND friend_id = ?2");
    st.bind(1, owner).bind(2, peer);
    return st.step();
}

bool Relationships::blocks(const std::string& blocker, const std::string& blocked) {
    Statement st(db_, "SELECT 1 FROM blocks WHERE blocker_id = ?1 AND blocked_id = ?2");
    st.bind(1, blocker).bind(2, blocked);
    return st.step();
}

bool Relationships::blockedEitherWay(const std::string& a, const std::string& b) {
    return blocks(a, b) || blocks(b, a);
}

void Relationships::befriend(const std::string& a, const std::string& b, int64_t nowMs) {
    JoinedTransaction tx(db_);
    Statement st(db_,
                 "INSERT OR IGNORE INTO contacts (owner_id, friend_id, create_time) VALUES (?1, ?2, ?3)");
    st.bind(1, a).bind(2, b).bind(3, nowMs).run();
    st.reset();
    st.bind(1, b).bind(2, a).bind(3, nowMs).run();
    // Inserts that keep a row already there: under a constraint another writer put into the table's
    // own definition they could keep nothing, so what they meant must stand.
    if (!isFriend(a, b) || !isFriend(b, a)) {
        throw DatabaseError("the friendship could not be stored", 0, true);
    }
    tx.commit();
}

bool Relationships::unfriend(const std::string& owner, const std::string& peer) {
    JoinedTransaction tx(db_);
    const bool peerSide = isFriend(peer, owner);
    Statement st(db_,
                 "DELETE FROM contacts WHERE (owner_id = ?1 AND friend_id = ?2)"
                 " OR (owner_id = ?2 AND friend_id = ?1)");
    st.bind(1, owner).bind(2, peer).run();
    tx.commit();
    return peerSide;
}

void Relationships::block(const std::string& blocker, const std::string& blocked) {
    JoinedTransaction tx(db_);
    // A relay of an earlier version may have had the table made by the message area: two columns only,
    // and the row id keeps the order in which users were blocked.
    Statement add(db_, "INSERT OR IGNORE INTO blocks (blocker_id, blocked_id) VALUES (?1, ?2)");
    add.bind(1, blocker).bind(2, blocked).run();
    if (!blocks(blocker, blocked)) {
        throw DatabaseError("the block could not be stored", 0, true);
    }
    Statement drop(db_, "DELETE FROM contacts WHERE owner_id = ?1 AND friend_id = ?2");
    drop.bind(1, blocker).bind(2, blocked).run();
    // A request the blocked user left waiting is no longer offered to the blocker.
    Statement hide(db_,
                   "UPDATE friend_requests SET hidden_for_receiver = 1"
                   " WHERE sender_id = ?2 AND receiver_id = ?1 AND status = 'pending'");
    hide.bind(1, blocker).bind(2, blocked).run();
    tx.commit();
}

bool Relationships::unblock(const std::string& blocker, const std::string& blocked) {
    JoinedTransaction tx(db_);
    const bool was = blocks(blocker, blocked);
    Statement st(db_, "DELETE FROM blocks WHERE blocker_id = ?1 AND blocked_id = ?2");
    st.bind(1, blocker).bind(2, blocked).run();
    tx.commit();
    return was;
}

nlohmann::json Relationships::friendsPage(const std::string& owner, int64_t offset, int64_t limit,
                                          const std::string& query) {
    std::vector<std::string> ids;
    {
        Statement st(db_,
                     "SELECT friend_id FROM contacts WHERE owner_id = ?1 ORDER BY create_time, friend_id");
        st.bind(1, owner);
        while (st.step()) {
            ids.push_back(st.text(0));
        }
    }
    return listOf(owner, ids, offset, limit, query);
}

nlohmann::json Relationships::listOf(const std::string& owner, const std::vector<std::string>& ids,
                                     int64_t offset, int64_t limit, const std::string& query) {
    // instr() rather than LIKE, so that % and _ in the query are plain characters.
    Statement st(db_, listQuery("SELECT value AS id, key AS t FROM json_each(?5)",
                                " WHERE ?2 = '' OR instr(lower(x.id), ?2) > 0"
                                " OR instr(lower(coalesce(r.remark, '')), ?2) > 0"
                                " OR instr(coalesce(u.nickname, ''), ?2) > 0"
                                " ORDER BY x.t LIMIT ?3 OFFSET ?4"));
    st.bind(1, owner)
        .bind(2, asciiLower(query))
        .bind(3, limit)
        .bind(4, offset)
        .bind(5, nlohmann::json(ids).dump());
    return readList(db_, st);
}

std::string Relationships::remark(const std::string& owner, const std::string& target) {
    Statement st(db_, "SELECT remark FROM remarks WHERE owner_id = ?1 AND target_id = ?2");
    st.bind(1, owner).bind(2, target);
    return st.step() ? st.text(0) : std::string();
}

void Relationships::setRemark(const std::string& owner, const std::string& target,
                              const std::string& remark) {
    // Each a write that must change a row, so that one a trigger set aside is a failure.
    if (remark.empty()) {
        Statement held(db_, "SELECT 1 FROM remarks WHERE owner_id = ?1 AND target_id = ?2");
        held.bind(1, owner).bind(2, target);
        if (!held.step()) {
            return;
        }
        held.reset();
        Statement st(db_, "DELETE FROM remarks WHERE owner_id = ?1 AND target_id = ?2");
        st.bind(1, owner).bind(2, target).write();
        return;
    }
    Statement st(db_,
                 "INSERT INTO remarks (owner_id, target_id, remark) VALUES (?1, ?2, ?3)"
                 " ON CONFLICT(owner_id, target_id) DO UPDATE SET remark = excluded.remark");
    st.bind(1, owner).bind(2, target).bind(3, remark).write();
}

}  // namespace corvane::core
