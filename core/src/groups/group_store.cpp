/*
 * Keeps the account's local copy of each group and its member list in the account database, plus
 * small per-group tables this reading keeps: deadlines it waits for, groups noted as not taken,
 * when each chain was last looked at, its own admission, and its last send. Every read of
 * local_groups goes through the shared column list and readGroup, so the two must change together.
 * saveInfo and saveMembers first compare against what is stored and report whether anything
 * differed, so callers push update events only on a real change. The schema is ensured in the
 * constructor, before any statement runs.
 */
#include "groups/group_store.h"

#include <sqlite3.h>

#include "crypto/random_text.h"
#include "groups/group_schema.h"
#include "store/database.h"
#include "store/joined_transaction.h"
#include "system/reply.h"

namespace corvane::core {

namespace {

// The order here is the one readGroup reads by position (0 to 12); a column added or moved must be
// matched there.
constexpr const char* kGroupColumns =
    "local_group_id, server_group_id, name, description, avatar, owner_id, member_count, status,"
    " slow_mode_interval, create_time, my_role, my_status, log_cursor";

// Only valid on a statement that selected kGroupColumns first.
LocalGroup readGroup(const Statement& st) {
    LocalGroup g;
    g.localId = st.text(0);
    g.serverId = st.text(1);
    g.name = st.text(2);
    g.description = st.text(3);
    g.avatar = st.text(4);
    g.ownerId = st.text(5);
    g.memberCount = st.integer(6);
    g.status = st.text(7);
    g.slowModeInterval = st.integer(8);
    g.createTime = st.integer(9);
    g.myRole = st.text(10);
    g.myStatus = st.text(11);
    g.logCursor = st.integer(12);
    return g;
}

// Owner 0, admin 1, anything else 2, an empty or unknown role included; stored as role_rank so SQL
// can order owner, admins, then the rest.
int64_t rankOf(const std::string& role) {
    return role == "owner" ? 0 : role == "admin" ? 1 : 2;
}

// Only A to Z are folded; other bytes, UTF-8 sequences among them, pass unchanged. SQLite's
// built-in lower() also folds only ASCII letters, so the query and the stored columns are folded
// alike.
std::string lowerAscii(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

}  // namespace

nlohmann::json LocalGroup::infoJson() const {
    return {{"local_group_id", localId},
            {"server_group_id", serverId},
            {"name", name},
            {"description", description},
            {"avatar", avatar},
            {"owner_user_id", ownerId},
            {"member_count", memberCount},
            {"status", status},
            {"slow_mode_interval", slowModeInterval},
            {"create_time", createTime}};
}

nlohmann::json LocalGroup::simpleJson() const {
    return {{"server_group_id", serverId},
            {"local_group_id", localId},
            {"name", name},
            {"avatar", avatar},
            {"description", description},
            {"member_count", memberCount},
            {"owner_user_id", ownerId}};
}

// The tables must exist before any other method prepares a statement on them.
GroupStore::GroupStore(Database& accountDb) : db_(accountDb) {
    ensureGroupLocalSchema(db_);
}

std::optional<LocalGroup> GroupStore::byLocalId(const std::string& localId) {
    Statement st(db_,
                 std::string("SELECT ") + kGroupColumns + " FROM local_groups WHERE local_group_id = ?1");
    st.bind(1, localId);
    if (!st.step()) {
        return std::nullopt;
    }
    return readGroup(st);
}

std::optional<LocalGroup> GroupStore::byServerId(const std::string& serverId) {
    Statement st(db_,
                 std::string("SELECT ") + kGroupColumns + " FROM local_groups WHERE server_group_id = ?1");
    st.bind(1, serverId);
    if (!st.step()) {
        return std::nullopt;
    }
    return readGroup(st);
}

LocalGroup GroupStore::ensure(const std::string& serverId) {
    // The lookup and the insert run in one transaction, so a second call for the same server id
    // finds the row instead of inserting another.
    JoinedTransaction tx(db_);
    if (auto g = byServerId(serverId)) {
        return *g;
    }
    Statement st(db_, "INSERT INTO local_groups (local_group_id, server_group_id) VALUES (?1, ?2)");
    st.bind(1, "g" + randomHex(12)).bind(2, serverId).run();
    tx.commit();
    // Read back rather than built by hand, so the result carries whatever the table gives the
    // columns not inserted.
    return *byServerId(serverId);
}

LocalGroup GroupStore::require(const std::string& localId) {
    // An empty id is never queried and gives the same "Group not found" as an unknown one.
    auto g = localId.empty() ? std::nullopt : byLocalId(localId);
    if (!g) {
        throw MethodError(kCodeFailed, "Group not found");
    }
    return *g;
}

std::vector<LocalGroup> GroupStore::all() {
    // Ties on create_time fall back to rowid, that is, to the order the rows were inserted.
    Statement st(db_,
                 std::string("SELECT ") + kGroupColumns + " FROM local_groups ORDER BY create_time, rowid");
    std::vector<LocalGroup> out;
    while (st.step()) {
        out.push_back(readGroup(st));
    }
    return out;
}

nlohmann::json GroupStore::joinedGroups() {
    Statement st(
        db_, std::string("SELECT ") + kGroupColumns +
                 " FROM local_groups WHERE my_status = 'joined' AND status = 'active' ORDER BY name, rowid");
    auto out = nlohmann::json::array();
    while (st.step()) {
        out.push_back(readGroup(st).simpleJson());
    }
    return out;
}

bool GroupStore::saveInfo(const LocalGroup& g) {
    // The lock spans the UPDATE and the sqlite3_changes read, so the count read is this
    // statement's.
    auto lock = db_.lock();
    // The IS NOT row comparison, which treats NULLs as equal, lets the row be written only when
    // some field differs, so an unchanged group gives 0 changes and false. log_cursor is not among
    // the columns: only advanceCursor moves it. An unknown local id also gives false.
    Statement st(db_,
                 "UPDATE local_groups SET name = ?2, description = ?3, avatar = ?4, owner_id = ?5,"
                 " member_count = ?6, status = ?7, slow_mode_interval = ?8, create_time = ?9, my_role = ?10,"
                 " my_status = ?11 WHERE local_group_id = ?1 AND (name, description, avatar, owner_id,"
                 " member_count, status, slow_mode_interval, create_time, my_role, my_status) IS NOT"
                 " (?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    st.bind(1, g.localId)
        .bind(2, g.name)
        .bind(3, g.description)
        .bind(4, g.avatar)
        .bind(5, g.ownerId)
        .bind(6, g.memberCount)
        .bind(7, g.status)
        .bind(8, g.slowModeInterval)
        .bind(9, g.createTime)
        .bind(10, g.myRole)
        .bind(11, g.myStatus)
        .run();
    return sqlite3_changes(db_.handle()) > 0;
}

bool GroupStore::saveMembers(const std::string& localId, const std::vector<LocalMember>& members) {
    JoinedTransaction tx(db_);
    // Compared position by position in the order members() returns (status, role_rank, join_seq,
    // user_id): the same rows passed in another order count as a change and are written again.
    const auto before = this->members(localId, "");
    bool same = before.size() == members.size();
    for (size_t i = 0; same && i < members.size(); ++i) {
        const auto& a = before[i];
        const auto& b = members[i];
        same = a.userId == b.userId && a.role == b.role && a.status == b.status && a.joinSeq == b.joinSeq &&
               a.nickname == b.nickname && a.avatarUrl == b.avatarUrl;
    }
    if (same) {
        return false;
    }
    // All rows are replaced inside the one transaction, with no per-row update.
    Statement del(db_, "DELETE FROM local_group_members WHERE local_group_id = ?1");
    del.bind(1, localId).run();
    Statement ins(
        db_,
        "INSERT INTO local_group_members (local_group_id, user_id, role, status, role_rank, join_seq,"
        " nickname, avatar_url) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    for (const auto& m : members) {
        ins.bind(1, localId)
            .bind(2, m.userId)
            .bind(3, m.role)
            .bind(4, m.status)
            .bind(5, rankOf(m.role))
            .bind(6, m.joinSeq)
            .bind(7, m.nickname)
            .bind(8, m.avatarUrl)
            .run();
        // Reset so the same prepared statement is bound and run again for the next member.
        ins.reset();
    }
    tx.commit();
    return true;
}

void GroupStore::advanceCursor(const std::string& localId, int64_t entryId) {
    // MAX keeps the cursor from going back: advancing to 40 after 55 leaves 55.
    Statement st(db_, "UPDATE local_groups SET log_cursor = MAX(log_cursor, ?2) WHERE local_group_id = ?1");
    st.bind(1, localId).bind(2, entryId).run();
}

std::vector<LocalMember> GroupStore::members(const std::string& localId, const std::string& status) {
    // Every status when `status` is empty, in the order the relay lists them.
    Statement st(
        db_,
        "SELECT user_id, role, status, join_seq, nickname, avatar_url FROM local_group_members"
        " WHERE local_group_id = ?1 AND (?2 = '' OR status = ?2) ORDER BY status, role_rank, join_seq,"
        " user_id");
    st.bind(1, localId).bind(2, status);
    std::vector<LocalMember> out;
    while (st.step()) {
        out.push_back({st.text(0), st.text(1), st.text(2), st.integer(3), st.text(4), st.text(5)});
    }
    return out;
}

nlohmann::json GroupStore::memberJson(const LocalMember& m) {
    return {{"user_id", m.userId},
            {"nickname", m.nickname},
            {"avatar_url", m.avatarUrl},
            {"group_nickname", ""},
            {"role", m.role}};
}

nlohmann::json GroupStore::membersPage(const std::string& localId, int64_t offset, int64_t limit,
                                       const std::string& query) {
    // The query is lowered here and the columns in SQL; instr > 0 is a substring match, so "Ann"
    // finds the nickname "joANNa" and the empty query matches every joined member.
    const auto q = lowerAscii(query);
    Statement st(
        db_,
        "SELECT user_id, role, status, join_seq, nickname, avatar_url FROM local_group_members"
        " WHERE local_group_id = ?1 AND status = 'joined' AND (?2 = '' OR instr(lower(nickname), ?2) > 0"
        " OR instr(lower(user_id), ?2) > 0) ORDER BY role_rank, join_seq LIMIT ?3 OFFSET ?4");
    st.bind(1, localId).bind(2, q).bind(3, limit).bind(4, offset);
    auto out = nlohmann::json::array();
    while (st.step()) {
        out.push_back(
            memberJson({st.text(0), st.text(1), st.text(2), st.integer(3), st.text(4), st.text(5)}));
    }
    return out;
}

void GroupStore::watchDeadline(const Deadline& d) {
    Statement st(
        db_,
        "INSERT INTO local_group_deadlines (server_group_id, kind, ref, due_at) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT(server_group_id, kind, ref) DO UPDATE SET due_at = excluded.due_at");
    st.bind(1, d.serverGroupId).bind(2, d.kind).bind(3, d.ref).bind(4, d.dueAt).run();
}

std::vector<GroupStore::Deadline> GroupStore::dueDeadlines(int64_t nowMs, int limit) {
    Statement st(db_,
                 "SELECT server_group_id, kind, ref, due_at FROM local_group_deadlines WHERE due_at <= ?1"
                 " ORDER BY due_at LIMIT ?2");
    // Bound as a 64-bit integer like every other value here.
    st.bind(1, nowMs).bind(2, static_cast<int64_t>(limit));
    std::vector<Deadline> out;
    while (st.step()) {
        out.push_back({st.text(0), st.text(1), st.text(2), st.integer(3)});
    }
    return out;
}

void GroupStore::dropDeadline(const Deadline& d) {
    // Only as it was read: a renewal put off again meanwhile stays waited for.
    Statement st(db_,
                 "DELETE FROM local_group_deadlines WHERE server_group_id = ?1 AND kind = ?2 AND ref = ?3"
                 " AND due_at = ?4");
    // Matching due_at as well means a deadline read at 1000 and watched again meanwhile for 11000
    // matches nothing here and stays.
    st.bind(1, d.serverGroupId).bind(2, d.kind).bind(3, d.ref).bind(4, d.dueAt).run();
}

bool GroupStore::notTakenAt(const std::string& sgid, int64_t lastId) {
    Statement st(db_, "SELECT 1 FROM local_group_not_taken WHERE server_group_id = ?1 AND last_id = ?2");
    st.bind(1, sgid).bind(2, lastId);
    // True only when the noted last id is exactly this one: once the log has grown to a new last
    // id the group is judged again.
    return st.step();
}

void GroupStore::noteNotTaken(const std::string& sgid, int64_t lastId) {
    // One row per group; noting again replaces the last id.
    Statement st(db_,
                 "INSERT INTO local_group_not_taken (server_group_id, last_id) VALUES (?1, ?2)"
                 " ON CONFLICT(server_group_id) DO UPDATE SET last_id = excluded.last_id");
    st.bind(1, sgid).bind(2, lastId).run();
}

void GroupStore::forgetNotTaken() {
    db_.exec("DELETE FROM local_group_not_taken");
}

std::map<std::string, int64_t> GroupStore::lookedAtChains() {
    std::map<std::string, int64_t> out;
    Statement st(db_, "SELECT server_group_id, looked_at FROM local_group_chain_looks");
    while (st.step()) {
        out[st.text(0)] = st.integer(1);
    }
    return out;
}

void GroupStore::noteLookedAtChain(const std::string& sgid, int64_t atMs) {
    Statement st(db_,
                 "INSERT INTO local_group_chain_looks (server_group_id, looked_at) VALUES (?1, ?2)"
                 " ON CONFLICT(server_group_id) DO UPDATE SET looked_at = excluded.looked_at");
    st.bind(1, sgid).bind(2, atMs).run();
}

std::optional<int64_t> GroupStore::nextDeadline() {
    Statement st(db_, "SELECT due_at FROM local_group_deadlines ORDER BY due_at LIMIT 1");
    // Nothing when no deadline is waited for.
    return st.step() ? std::optional<int64_t>(st.integer(0)) : std::nullopt;
}

GroupStore::Admission GroupStore::admission(const std::string& serverId) {
    Statement st(db_,
                 "SELECT applied_after, admitted_at, judged_through FROM local_group_admissions"
                 " WHERE server_group_id = ?1");
    st.bind(1, serverId);
    // With no row every field keeps its default: -1 no application, 0 never admitted, 0 not yet
    // judged.
    return st.step() ? Admission{st.integer(0), st.integer(1), st.integer(2)} : Admission{};
}

void GroupStore::noteApplication(const std::string& serverId, int64_t afterEntry) {
    Statement st(db_,
                 "INSERT INTO local_group_admissions (server_group_id, applied_after) VALUES (?1, ?2)"
                 " ON CONFLICT(server_group_id) DO UPDATE SET applied_after = excluded.applied_after");
    st.bind(1, serverId).bind(2, afterEntry).run();
}

void GroupStore::dropApplication(const std::string& serverId) {
    // -1 is the "no application" mark; a group with no row stays without one.
    Statement st(db_, "UPDATE local_group_admissions SET applied_after = -1 WHERE server_group_id = ?1");
    st.bind(1, serverId).run();
}

void GroupStore::admit(const std::string& serverId, int64_t entryId) {
    Statement st(db_,
                 "INSERT INTO local_group_admissions (server_group_id, applied_after, admitted_at)"
                 " VALUES (?1, -1, ?2) ON CONFLICT(server_group_id) DO UPDATE SET applied_after = -1,"
                 " admitted_at = excluded.admitted_at");
    st.bind(1, serverId).bind(2, entryId).run();
}

void GroupStore::judged(const std::string& serverId, int64_t throughId) {
    Statement st(db_,
                 "INSERT INTO local_group_admissions (server_group_id, judged_through) VALUES (?1, ?2)"
                 " ON CONFLICT(server_group_id) DO UPDATE SET judged_through = excluded.judged_through");
    st.bind(1, serverId).bind(2, throughId).run();
}

int64_t GroupStore::lastSent(const std::string& serverId) {
    Statement st(db_, "SELECT sent_at FROM local_group_sends WHERE server_group_id = ?1");
    st.bind(1, serverId);
    // 0 when this device never noted a send into the group.
    return st.step() ? st.integer(0) : 0;
}

void GroupStore::noteSent(const std::string& serverId, int64_t sentAt) {
    Statement st(db_,
                 "INSERT INTO local_group_sends (server_group_id, sent_at) VALUES (?1, ?2)"
                 " ON CONFLICT(server_group_id) DO UPDATE SET sent_at = max(sent_at, excluded.sent_at)");
    st.bind(1, serverId).bind(2, sentAt).run();
}

}  // namespace corvane::core
