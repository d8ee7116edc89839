#include "groups/group_log.h"

#include <sodium.h>

#include <algorithm>
#include <set>

#include "base/log.h"
#include "crypto/base64.h"
#include "crypto/content_seal.h"
#include "crypto/peer_json.h"
#include "groups/group_rules.h"
#include "groups/group_schema.h"
#include "groups/group_store.h"
#include "relay/relay.h"
#include "relay/relay_limits.h"
#include "social/peer_prekeys.h"
#include "social/prekey_store.h"
#include "social/user_directory.h"
#include "store/bounded_cells.h"
#include "store/joined_transaction.h"
#include "system/account.h"
#include "system/reply.h"

namespace corvane::core {

namespace {

constexpr int kBatch = 500;
constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;

std::string associatedData(const std::string& sgid, int64_t epoch, const std::string& sender,
                           const std::string& kind) {
    return "corvane-group-v1\n" + sgid + "\n" + std::to_string(epoch) + "\n" + sender + "\n" + kind;
}

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::vector<uint8_t> sealEntry(const std::array<uint8_t, 32>& key, const std::string& ad,
                               const std::string& plain) {
    std::vector<uint8_t> out(kNonce + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    randombytes_buf(out.data(), kNonce);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kNonce, &written, bytesOf(plain), plain.size(),
                                               bytesOf(ad), ad.size(), nullptr, out.data(), key.data());
    out.resize(kNonce + written);
    return out;
}

std::optional<std::string> openEntry(const std::array<uint8_t, 32>& key, const std::string& ad,
                                     const std::vector<uint8_t>& body) {
    if (body.size() < kNonce + crypto_aead_xchacha20poly1305_ietf_ABYTES) {
        return std::nullopt;
    }
    std::string plain(body.size() - kNonce - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &written,
                                                   nullptr, body.data() + kNonce, body.size() - kNonce,
                                                   bytesOf(ad), ad.size(), body.data(), key.data()) != 0) {
        return std::nullopt;
    }
    plain.resize(written);
    return plain;
}

// The columns a statement reads before the cells: none of them loads more than the row's header.
constexpr const char* kEntryColumns =
    "id, CASE WHEN typeof(epoch) = 'integer' THEN epoch ELSE -1 END,"
    " CASE WHEN typeof(created_at) = 'integer' THEN created_at ELSE 0 END";

// The entries of `st` (of kEntryColumns) with their cells, each read only once its size is within
// its limit. Anyone can write a row into any log: one over its size or of the wrong shape comes back
// unread, with no kind, so readers pass over it.
std::vector<GroupEntry> readEntries(Database& db, Statement& st, const std::string& sgid) {
    std::vector<GroupEntry> out;
    while (st.step()) {
        out.push_back({st.integer(0), sgid, {}, st.integer(1), {}, {}, st.integer(2)});
    }
    BoundedCells cells(db, "group_log",
                       {{"sender_id", relay_limits::kRowName},
                        {"kind", relay_limits::kRowName},
                        {"body", relay_limits::kLogBody}});
    for (auto& e : out) {
        auto row = cells.read(e.id);
        if (row.outcome != BoundedCells::Outcome::kRead) {
            logDebug("groups", "skipped a log entry over its size or of the wrong shape, unread");
            continue;
        }
        e.senderId = std::move(row.cells[0]);
        e.kind = std::move(row.cells[1]);
        e.body.assign(row.cells[2].begin(), row.cells[2].end());
    }
    return out;
}

std::string requireText(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

GroupLog::Posted appendLogEntry(Database& db, int64_t now, const std::string& sgid, const std::string& sender,
                                int64_t epoch, const std::string& kind, const std::vector<uint8_t>& body) {
    // The log's time never goes back, so ordering by time and by id agree.
    Statement last(db, "SELECT last_log_time FROM groups WHERE server_group_id = ?1");
    last.bind(1, sgid);
    const int64_t time = std::max(now, last.step() ? last.integer(0) : 0);
    last.reset();
    Statement st(db,
                 "INSERT INTO group_log (server_group_id, sender_id, epoch, kind, body, created_at)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    st.bind(1, sgid).bind(2, sender).bind(3, epoch).bind(4, kind).bindBlob(5, body).bind(6, time).write();
    const int64_t id = db.lastInsertId();
    Statement up(db, "UPDATE groups SET last_log_time = ?2 WHERE server_group_id = ?1");
    up.bind(1, sgid).bind(2, time).run();
    return {id, time};
}

std::string epochKeyHash(const std::array<uint8_t, 32>& key) {
    std::array<uint8_t, 32> d{};
    crypto_generichash(d.data(), d.size(), key.data(), key.size(), nullptr, 0);
    return base64Encode(d);
}

GroupLog::GroupLog(Relay& relay, Account& account, int64_t nowMs)
    : relay_(relay), account_(account), now_(nowMs) {
    ensureGroupLocalSchema(account.database());
}

GroupState GroupLog::reading(const std::string& sgid) {
    GroupState fresh;
    fresh.serverGroupId = sgid;
    Statement st(account_.database(), "SELECT state FROM local_group_chain WHERE server_group_id = ?1");
    st.bind(1, sgid);
    if (!st.step()) {
        return fresh;
    }
    try {
        return GroupState::fromJson(nlohmann::json::parse(st.text(0)));
    } catch (const std::exception&) {
        logDebug("groups", "a kept group state could not be read: the log is read again");
        return fresh;
    }
}

void GroupLog::saveReading(const GroupState& state) {
    Statement st(account_.database(),
                 "INSERT INTO local_group_chain (server_group_id, state) VALUES (?1, ?2)"
                 " ON CONFLICT(server_group_id) DO UPDATE SET state = excluded.state");
    st.bind(1, state.serverGroupId).bind(2, state.toJson().dump()).run();
}

ReadWindow GroupLog::readWindow() const {
    return ReadWindow::at(now_);
}

bool GroupLog::advance(GroupState& state, const GroupEntry& entry, const ReadWindow& window) {
    if (entry.id <= state.throughId) {
        return false;
    }
    state.throughId = entry.id;
    if (entry.kind != "change") {
        return false;
    }
    const auto change = readGroupChange(entry);
    if (!change) {
        logDebug("groups", "dropped a group change that is not signed by its actor");
        return false;
    }
    const auto why = applyGroupChange(state, *change, window);
    if (!why.empty()) {
        logDebug("groups", "dropped a group change its actor may not make");
        return false;
    }
    return true;
}

GroupState GroupLog::head(const std::string& sgid) {
    auto state = reading(sgid);
    readChanges(state, 0);
    return state;
}

GroupState GroupLog::stateBefore(const std::string& sgid, int64_t entryId) {
    // Readers go forward through the log, so the last state reached is where the next one starts.
    auto& state = derived_[sgid];
    if (state.serverGroupId != sgid || state.throughId >= entryId) {
        state = GroupState();
        state.serverGroupId = sgid;
    }
    if (state.throughId < entryId - 1) {
        readChanges(state, entryId - 1);
    }
    return state;
}

GroupLog::Key GroupLog::rotate(GroupState& state) {
    Key key{};
    randombytes_buf(key.data(), key.size());
    const int64_t epoch = state.epoch + 1;
    state = change(state.serverGroupId, "rotate", {{"epoch", epoch}, {"key_hash", epochKeyHash(key)}});
    auto& db = relay_.database();
    const auto& sgid = state.serverGroupId;
    // Never a replacing write: under a unique index another writer made, it would delete rows of others.
    Statement row(
        db,
        "INSERT INTO group_epochs (server_group_id, epoch, creator_id, member_version, create_time)"
        " VALUES (?1, ?2, ?3, 0, ?4) ON CONFLICT(server_group_id, epoch) DO UPDATE SET"
        " creator_id = excluded.creator_id, member_version = 0, create_time = excluded.create_time");
    row.bind(1, sgid).bind(2, epoch).bind(3, account_.userId()).bind(4, now_).write();
    // Sealed only to the members the log holds, each to the last prekey its identity key signed: the
    // relay's copy when it verifies and is newer, else the one kept here, so nobody who can write the
    // relay shuts a member out by swapping his prekey.
    PeerPrekeys kept(account_.database(), now_);
    std::vector<std::pair<std::string, std::array<uint8_t, 32>>> boxes;
    for (const auto& user : state.joinedIds()) {
        if (user == account_.userId()) {
            // Its own key is the account's to know, whatever the relay holds.
            if (const auto box =
                    ContentSeal::boxKeyFromBase64(PrekeyStore(account_).current().publicKeyBase64)) {
                boxes.emplace_back(user, *box);
            }
            continue;
        }
        std::optional<VerifiedPrekey> published;
        try {
            published = UserDirectory::verifiedPrekey(relay_, user);
        } catch (const std::runtime_error&) {
            published.reset();
        }
        if (const auto box = kept.boxKey(user, published)) {
            boxes.emplace_back(user, *box);
        }
        // A member without a verified key cannot read until it publishes one.
    }
    Statement put(
        db,
        "INSERT INTO group_epoch_keys (server_group_id, epoch, user_id, sealed) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT(server_group_id, epoch, user_id) DO UPDATE SET sealed = excluded.sealed");
    const auto text = base64Encode(key);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> sealed;
    for (const auto& [user, box] : boxes) {
        sealed.emplace_back(user, ContentSeal::sealText(text, box));
        put.bind(1, sgid).bind(2, epoch).bind(3, user).bindBlob(4, sealed.back().second).write();
        put.reset();
    }
    // Every box written stands, or the epoch is not started: a member left without its box would
    // read nothing under it.
    Statement stands(
        db,
        "SELECT 1 FROM group_epoch_keys WHERE server_group_id = ?1 AND epoch = ?2 AND user_id = ?3"
        " AND sealed = ?4");
    for (const auto& [user, box] : sealed) {
        stands.bind(1, sgid).bind(2, epoch).bind(3, user).bindBlob(4, box);
        if (!stands.step()) {
            throw MethodError(kCodeFailed, "The group's new key could not be stored");
        }
        stands.reset();
    }
    keys_[{sgid, epoch}] = key;
    return key;
}

GroupState GroupLog::change(const std::string& sgid, const std::string& op, nlohmann::json fields) {
    JoinedTransaction tx(relay_.database(), account_.database());
    auto state = head(sgid);
    // A change is still made across a gap (the owner's own, on a chain she now leads, ends it), but
    // never a new epoch: its key could reach someone the missing change put out.
    if (op == "rotate") {
        requireNoGap(state);
    }
    GroupEntry entry{0,   sgid,     account_.userId(),
                     0,   "change", signGroupChange(account_.identity(), state, op, std::move(fields), now_),
                     now_};
    entry.id = appendLogEntry(relay_.database(), now_, sgid, entry.senderId, 0, "change", entry.body).id;
    const auto signed_ = readGroupChange(entry);
    const auto why = signed_ ? applyGroupChange(state, *signed_) : std::string("This change is malformed");
    if (!why.empty()) {
        throw MethodError(kCodeFailed, why);
    }
    state.throughId = entry.id;
    // Kept until this account's reading of the log meets the change's place, so that a change put
    // there instead of it is noticed, however its own entry was moved or dropped; its signed text is
    // kept, whatever its kind, to write it again there. Once read, the reading keeps it with the
    // rest of its chain (see keepTaken).
    Statement own(account_.database(),
                  "INSERT OR REPLACE INTO local_group_own_changes (server_group_id, seq, digest, op, body)"
                  " VALUES (?1, ?2, ?3, ?4, ?5)");
    own.bind(1, sgid).bind(2, signed_->seq).bind(3, signed_->digest).bind(4, op).bindBlob(5, entry.body);
    own.run();
    tx.commit();
    return state;
}

std::map<int64_t, GroupLog::OwnChange> GroupLog::ownChanges(const std::string& sgid) {
    std::map<int64_t, OwnChange> out;
    Statement st(account_.database(),
                 "SELECT seq, digest, op, met_id FROM local_group_own_changes WHERE server_group_id = ?1");
    st.bind(1, sgid);
    while (st.step()) {
        out[st.integer(0)] = {st.text(1), st.text(2), st.integer(3)};
    }
    return out;
}

std::optional<GroupLog::OwnChange> GroupLog::ownChange(const std::string& sgid, int64_t seq) {
    Statement st(
        account_.database(),
        "SELECT digest, op, met_id FROM local_group_own_changes WHERE server_group_id = ?1 AND seq = ?2");
    st.bind(1, sgid).bind(2, seq);
    if (!st.step()) {
        return std::nullopt;
    }
    return OwnChange{st.text(0), st.text(1), st.integer(2)};
}

void GroupLog::metOwnChange(const std::string& sgid, int64_t seq, int64_t entryId) {
    // Every change met stays watched at its place: a later one met says nothing of an earlier one's
    // row, which can be rewritten after it as well as before.
    Statement st(account_.database(),
                 "UPDATE local_group_own_changes SET met_id = ?3 WHERE server_group_id = ?1 AND seq = ?2");
    st.bind(1, sgid).bind(2, seq).bind(3, entryId).run();
}

std::optional<GroupChange> GroupLog::placeOf(const std::string& sgid, int64_t seq) {
    std::vector<GroupChange> chain;
    derive(sgid, 0, &chain);
    if (seq < 0 || seq >= static_cast<int64_t>(chain.size())) {
        return std::nullopt;
    }
    return chain[seq];
}

void GroupLog::forgetOwnChange(const std::string& sgid, int64_t seq) {
    Statement st(account_.database(),
                 "DELETE FROM local_group_own_changes WHERE server_group_id = ?1 AND seq = ?2");
    st.bind(1, sgid).bind(2, seq).run();
}

std::optional<int64_t> GroupLog::postOwnChangeAgain(const std::string& sgid, int64_t seq) {
    std::vector<uint8_t> body;
    {
        Statement st(account_.database(),
                     "SELECT body FROM local_group_own_changes WHERE server_group_id = ?1 AND seq = ?2"
                     " AND body IS NOT NULL");
        st.bind(1, sgid).bind(2, seq);
        if (!st.step()) {
            return std::nullopt;
        }
        body = st.blob(0);
    }
    JoinedTransaction tx(relay_.database(), account_.database());
    const auto id = appendLogEntry(relay_.database(), now_, sgid, account_.userId(), 0, "change", body).id;
    metOwnChange(sgid, seq, id);
    tx.commit();
    return id;
}

void GroupLog::requireNoGap(const GroupState& state) {
    // A change of the owner's or an admin's is missing from this reader's chain: a key sealed or a
    // change signed on it could reach someone their change put out.
    if (state.gapAt != 0) {
        throw MethodError(kCodeFailed, "The group changed meanwhile, please try again");
    }
}

void GroupLog::requireCanSend(const GroupState& state, bool slowModed) {
    const auto& me = account_.userId();
    if (!state.created) {
        throw MethodError(kCodeFailed, "Group not found");
    }
    if (state.status != "active") {
        throw MethodError(kCodeFailed, "This group has been disbanded");
    }
    const auto* mine = state.member(me);
    if (!mine || !mine->joined()) {
        throw MethodError(kCodeFailed, "You are not a member of this group");
    }
    requireNoGap(state);
    if (!slowModed || mine->admin() || state.slowModeInterval <= 0) {
        return;
    }
    // The later of what this device read back of its own sends and its own note of them (the relay's
    // row of them is anyone's to write); a note dated ahead of this clock is no send at all.
    const int64_t note = GroupStore(account_.database()).lastSent(state.serverGroupId);
    const int64_t noted = note <= now_ ? note : 0;
    const int64_t last = std::max(mine->lastSentAt, noted);
    const int64_t next = last + state.slowModeInterval * 1000;
    if (last > 0 && now_ < next) {
        throw MethodError(kCodeFailed,
                          "Slow mode is on: wait " + std::to_string((next - now_ + 999) / 1000) + " seconds");
    }
}

GroupLog::Posted GroupLog::append(const std::string& sgid, const std::string& kind, nlohmann::json payload,
                                  bool slowModed, const std::function<void()>& insideTx) {
    const auto& me = account_.userId();
    JoinedTransaction tx(relay_.database(), account_.database());
    auto state = head(sgid);
    requireCanSend(state, slowModed);
    const auto key = currentKey(state);
    payload["sender_id"] = me;
    payload["server_group_id"] = sgid;
    payload["kind"] = kind;
    payload["epoch"] = state.epoch;
    payload["sent_at"] = now_;
    const std::string text = payload.dump();
    const std::string plain =
        nlohmann::json{{"payload", text}, {"sig", ContentSeal::signatureOf(text, account_.identity())}}
            .dump();
    const auto body = sealEntry(key, associatedData(sgid, state.epoch, me, kind), plain);
    if (insideTx) {
        insideTx();
    }
    const auto posted = appendLogEntry(relay_.database(), now_, sgid, me, state.epoch, kind, body);
    if (slowModed) {
        GroupStore(account_.database()).noteSent(sgid, now_);
    }
    tx.commit();
    return posted;
}

GroupLog::Key GroupLog::currentKey(GroupState& state) {
    if (state.epoch == 0 || state.rotationNeeded) {
        return rotate(state);
    }
    if (const auto k = epochKey(state, state.epoch)) {
        return *k;
    }
    // A member's epoch that sealed no key to this account (or a box that opens to another key): the
    // account starts the next one, sealed to every verified member, rather than being shut out.
    return rotate(state);
}

bool GroupLog::needsEpoch(const GroupState& state, bool stale) {
    // Before the first message nothing is sealed yet: its sender starts the first epoch.
    if (!state.created || state.status != "active" || !state.joined(account_.userId()) || state.epoch == 0) {
        return false;
    }
    if (state.rotationNeeded) {
        return stale;
    }
    // Shut out of the current epoch: renewed, unless this account's own published prekey does not
    // verify. Then nobody can seal to it, and a new epoch of its own would only be answered by one
    // that misses it again; the next send starts one then. Whoever made the epoch, and whatever gaps
    // they made on purpose, is no reason to wait.
    return !epochKey(state, state.epoch) && ownPrekeyVerifies();
}

bool GroupLog::renewEpoch(const GroupState& read, bool stale) {
    if (!needsEpoch(read, stale)) {
        return false;
    }
    JoinedTransaction tx(relay_.database(), account_.database());
    auto state = head(read.serverGroupId);
    if (!needsEpoch(state, stale)) {
        return false;  // another member's reader was first
    }
    const auto& sgid = state.serverGroupId;
    const bool shutOut = !state.rotationNeeded;
    if (shutOut) {
        // A member who starts epoch after epoch without this account's key would otherwise have it
        // seal a key to every member each time: once a spacing, the rest waits for the next round
        // after it.
        Statement last(account_.database(),
                       "SELECT renewed_at FROM local_group_renewals WHERE server_group_id = ?1");
        last.bind(1, sgid);
        const int64_t renewedAt = last.step() ? last.integer(0) : 0;
        last.reset();
        if (renewedAt != 0 && renewedAt <= now_ && now_ < renewedAt + kRenewSpacingMs) {
            GroupStore(account_.database()).watchDeadline({sgid, "renew", "", renewedAt + kRenewSpacingMs});
            tx.commit();
            return false;
        }
        Statement note(account_.database(),
                       "INSERT INTO local_group_renewals (server_group_id, renewed_at) VALUES (?1, ?2)"
                       " ON CONFLICT(server_group_id) DO UPDATE SET renewed_at = excluded.renewed_at");
        note.bind(1, sgid).bind(2, now_).run();
    }
    rotate(state);
    tx.commit();
    return true;
}

bool GroupLog::ownPrekeyVerifies() {
    try {
        UserDirectory::verifiedPrekey(relay_, account_.userId());
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

GroupLog::Posted GroupLog::appendAnonymous(const std::string& sgid, const std::string& kind,
                                           const AnonymousBuilder& build) {
    JoinedTransaction tx(relay_.database(), account_.database());
    auto state = head(sgid);
    requireCanSend(state, false);
    // Never under an epoch of its own making: a rotation signed by the voter just before an entry that
    // names nobody would name the voter. The key is the current one, or the vote waits for the next
    // epoch, which members' readers start apart from any vote.
    const auto key = state.epoch == 0 || state.rotationNeeded ? std::nullopt : epochKey(state, state.epoch);
    if (!key) {
        throw MethodError(kCodeFailed, "The group's keys are being renewed: please try again in a moment");
    }
    auto payload = build(state, state.epoch, now_);
    payload["server_group_id"] = sgid;
    payload["kind"] = kind;
    payload["epoch"] = state.epoch;
    payload["sent_at"] = now_;
    const std::string plain = nlohmann::json{{"payload", payload.dump()}}.dump();
    const auto body = sealEntry(*key, associatedData(sgid, state.epoch, "", kind), plain);
    const auto posted = appendLogEntry(relay_.database(), now_, sgid, "", state.epoch, kind, body);
    tx.commit();
    return posted;
}

std::vector<GroupEntry> GroupLog::entries(const std::string& sgid, int64_t fromId, int64_t toId, int limit,
                                          bool changesOnly) {
    // Only the kinds a reader acts on: a row of any other kind, or of a kind over its size, is never
    // loaded.
    Statement st(relay_.database(),
                 std::string("SELECT ") + kEntryColumns +
                     " FROM group_log WHERE " CORVANE_LOG_GROUP_KEY
                     " = ?1 AND id > ?2 AND (?3 = 0 OR id <= ?3) AND " CORVANE_LOG_KIND_KEY +
                     (changesOnly ? " = 'change'"
                                  : " IN ('change', 'message', 'recall', 'react', 'vote', 'poll_close', '" +
                                        std::string(kAnonymousVote) + "')") +
                     " ORDER BY id LIMIT ?4");
    st.bind(1, sgid).bind(2, fromId).bind(3, toId).bind(4, static_cast<int64_t>(limit));
    return readEntries(relay_.database(), st, sgid);
}

std::vector<GroupEntry> GroupLog::messagesBefore(const std::string& sgid, int64_t fromId, int64_t beforeId,
                                                 int limit) {
    Statement st(relay_.database(), std::string("SELECT ") + kEntryColumns +
                                        " FROM group_log WHERE " CORVANE_LOG_GROUP_KEY
                                        " = ?1 AND id > ?2 AND id < ?3"
                                        " AND " CORVANE_LOG_KIND_KEY
                                        " IN ('message', 'change') ORDER BY id DESC LIMIT ?4");
    st.bind(1, sgid).bind(2, fromId).bind(3, beforeId).bind(4, static_cast<int64_t>(limit));
    return readEntries(relay_.database(), st, sgid);
}

std::map<int64_t, GroupEntry> GroupLog::changesAt(const std::string& sgid, const std::vector<int64_t>& ids) {
    std::map<int64_t, GroupEntry> out;
    for (size_t from = 0; from < ids.size(); from += kBatch) {
        const auto end = std::min(ids.size(), from + kBatch);
        Statement st(relay_.database(),
                     std::string("SELECT ") + kEntryColumns +
                         " FROM group_log WHERE " CORVANE_LOG_GROUP_KEY " = ?1 AND " CORVANE_LOG_KIND_KEY
                         " = 'change' AND id IN (SELECT value FROM json_each(?2)) ORDER BY id");
        st.bind(1, sgid).bind(
            2, nlohmann::json(std::vector<int64_t>(ids.begin() + from, ids.begin() + end)).dump());
        for (auto& e : readEntries(relay_.database(), st, sgid)) {
            out.emplace(e.id, std::move(e));
        }
    }
    return out;
}

bool GroupLog::holdsKindBetween(const std::string& sgid, const std::string& kind, int64_t fromId,
                                int64_t beforeId) {
    Statement st(relay_.database(),
                 "SELECT 1 FROM group_log WHERE " CORVANE_LOG_GROUP_KEY " = ?1 AND " CORVANE_LOG_KIND_KEY
                 " = ?2 AND id > ?3 AND id < ?4 LIMIT 1");
    st.bind(1, sgid).bind(2, kind).bind(3, fromId).bind(4, beforeId);
    return st.step();
}

int64_t GroupLog::lastId(const std::string& sgid) {
    Statement st(relay_.database(),
                 "SELECT COALESCE(MAX(id), 0) FROM group_log WHERE " CORVANE_LOG_GROUP_KEY " = ?1");
    st.bind(1, sgid);
    st.step();
    return st.integer(0);
}

std::optional<GroupLog::Key> GroupLog::epochKey(const GroupState& at, int64_t epoch) {
    const auto& sgid = at.serverGroupId;
    auto cached = keys_.find({sgid, epoch});
    if (cached == keys_.end()) {
        std::optional<Key> found;
        std::vector<uint8_t> sealed;
        {
            // The statement holds the relay's connection: let go of it before the account's database is
            // touched, since the mailbox round takes the two in the other order. The box is sized
            // before it is read: one anyone made larger than a sealed key is no key.
            int64_t rowid = 0;
            {
                Statement st(relay_.database(),
                             "SELECT rowid FROM group_epoch_keys WHERE server_group_id = ?1 AND epoch = ?2"
                             " AND user_id = ?3");
                st.bind(1, sgid).bind(2, epoch).bind(3, account_.userId());
                rowid = st.step() ? st.integer(0) : 0;
            }
            if (rowid != 0) {
                BoundedCells cells(relay_.database(), "group_epoch_keys",
                                   {{"sealed", relay_limits::kEpochKeyBox}});
                auto row = cells.read(rowid);
                if (row.outcome == BoundedCells::Outcome::kRead) {
                    sealed.assign(row.cells[0].begin(), row.cells[0].end());
                }
            }
        }
        if (!sealed.empty()) {
            const auto text = ContentSeal::openText(PrekeyStore(account_).resealToPhrasePrekey(sealed),
                                                    account_.identity());
            const auto key = text ? base64Decode(*text) : std::nullopt;
            if (key && key->size() == 32) {
                Key k{};
                std::copy(key->begin(), key->end(), k.begin());
                found = k;
            }
        }
        cached = keys_.emplace(std::pair{sgid, epoch}, found).first;
    }
    // Only the key whose digest the epoch's maker signed into the log: a box someone else put in the
    // relay under this epoch opens to another key and is ignored.
    if (!cached->second || epoch != at.epoch || epochKeyHash(*cached->second) != at.epochKeyHash) {
        return std::nullopt;
    }
    return cached->second;
}

std::optional<OpenedEntry> GroupLog::openAnonymous(const GroupEntry& entry, const GroupState& at) {
    // Named by nobody: what proves it comes from a member is the ring signature its reader checks.
    const auto key = entry.senderId.empty() ? epochKey(at, entry.epoch) : std::nullopt;
    const auto plain =
        key ? openEntry(*key, associatedData(entry.serverGroupId, entry.epoch, "", entry.kind), entry.body)
            : std::nullopt;
    const auto j = plain ? parsePeerObject(*plain) : std::nullopt;
    const auto text = j ? requireText(*j, "payload") : std::string();
    auto payload = parsePeerObject(text);
    if (!payload) {
        return std::nullopt;
    }
    const auto epochIt = payload->find("epoch");
    const auto sentIt = payload->find("sent_at");
    if (requireText(*payload, "server_group_id") != entry.serverGroupId ||
        requireText(*payload, "kind") != entry.kind || epochIt == payload->end() ||
        !epochIt->is_number_integer() || epochIt->get<int64_t>() != entry.epoch || sentIt == payload->end() ||
        !sentIt->is_number_integer()) {
        return std::nullopt;
    }
    OpenedEntry out;
    out.sentAt = sentIt->get<int64_t>();
    out.payload = std::move(*payload);
    return out;
}

std::optional<OpenedEntry> GroupLog::open(const GroupEntry& entry) {
    return open(entry, stateBefore(entry.serverGroupId, entry.id));
}

std::optional<OpenedEntry> GroupLog::open(const GroupEntry& entry, const GroupState& at) {
    return open(entry, at, readWindow());
}

std::optional<OpenedEntry> GroupLog::open(const GroupEntry& entry, const GroupState& at,
                                          const ReadWindow& window) {
    // A message only from a member at its place in the log, under the epoch the log holds there, and
    // never under one that a change of members made stale.
    if (at.status != "active" || at.rotationNeeded || entry.epoch != at.epoch) {
        return std::nullopt;
    }
    // Not dated before the last change it follows, by more than the skew between two clocks.
    const int64_t floor = at.time - kSignedTimeSlackMs;
    if (entry.kind == kAnonymousVote) {
        auto out = openAnonymous(entry, at);
        if (out && (!window.admits(out->sentAt) || out->sentAt < floor)) {
            return std::nullopt;
        }
        return out;
    }
    const auto* sender = at.member(entry.senderId);
    static const std::set<std::string> kinds = {"message", "recall", "react", "vote", "poll_close"};
    if (entry.senderId.empty() || !sender || !sender->joined() || kinds.count(entry.kind) == 0) {
        return std::nullopt;
    }
    const auto key = epochKey(at, entry.epoch);
    if (!key) {
        return std::nullopt;
    }
    const auto plain = openEntry(
        *key, associatedData(entry.serverGroupId, entry.epoch, entry.senderId, entry.kind), entry.body);
    if (!plain) {
        return std::nullopt;
    }
    const auto j = parsePeerObject(*plain);
    if (!j || !j->contains("payload") || !(*j)["payload"].is_string() || !j->contains("sig") ||
        !(*j)["sig"].is_string()) {
        return std::nullopt;
    }
    const auto text = (*j)["payload"].get<std::string>();
    OpenedEntry out;
    auto payload = parsePeerObject(text);
    out.payload = payload ? std::move(*payload) : nlohmann::json();
    out.signature = (*j)["sig"].get<std::string>();
    if (!out.payload.is_object() || !ContentSeal::verify(text, out.signature, entry.senderId)) {
        return std::nullopt;
    }
    const auto epochIt = out.payload.find("epoch");
    const auto sentIt = out.payload.find("sent_at");
    if (requireText(out.payload, "sender_id") != entry.senderId ||
        requireText(out.payload, "server_group_id") != entry.serverGroupId ||
        requireText(out.payload, "kind") != entry.kind || epochIt == out.payload.end() ||
        !epochIt->is_number_integer() || epochIt->get<int64_t>() != entry.epoch ||
        sentIt == out.payload.end() || !sentIt->is_number_integer()) {
        return std::nullopt;
    }
    // Not ahead of this device's clock, and not before what it follows in the log: the last change
    // (never before the one that let its sender in) and, under slow mode, as far after the sender's
    // last message as the group asks.
    out.sentAt = sentIt->get<int64_t>();
    if (!window.admits(out.sentAt) || out.sentAt < floor) {
        return std::nullopt;
    }
    if (entry.kind == "message" && !sender->admin() && at.slowModeInterval > 0 && sender->lastSentAt > 0 &&
        out.sentAt < sender->lastSentAt + at.slowModeInterval * 1000) {
        return std::nullopt;
    }
    out.fingerprint = ContentSeal::fingerprintOf(out.signature);
    return out;
}

}  // namespace corvane::core
