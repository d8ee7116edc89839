#include "groups/group_log.h"

#include <sodium.h>

#include <algorithm>

#include "crypto/base64.h"
#include "crypto/content_seal.h"
#include "crypto/prekey_store.h"
#include "groups/group_rules.h"
#include "relay/relay.h"
#include "store/joined_transaction.h"
#include "system/account.h"
#include "system/peer_json.h"
#include "system/reply.h"

namespace corvane::core {

namespace {

constexpr int kAttempts = 8;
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

GroupEntry readEntry(const Statement& st) {
    return {st.integer(0), st.text(1), st.text(2), st.integer(3), st.text(4), st.blob(5), st.integer(6)};
}

constexpr const char* kEntryColumns = "id, server_group_id, sender_id, epoch, kind, body, created_at";

GroupLog::Posted insertEntry(Database& db, int64_t now, const std::string& sgid, const std::string& sender,
                             int64_t epoch, const std::string& kind, const std::vector<uint8_t>& body) {
    // The log's time never goes back, so ordering by time and by id agree.
    Statement last(db, "SELECT last_log_time FROM groups WHERE server_group_id = ?1");
    last.bind(1, sgid);
    last.step();
    const int64_t time = std::max(now, last.integer(0));
    last.reset();
    Statement st(db,
                 "INSERT INTO group_log (server_group_id, sender_id, epoch, kind, body, created_at)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    st.bind(1, sgid).bind(2, sender).bind(3, epoch).bind(4, kind).bindBlob(5, body).bind(6, time).run();
    const int64_t id = db.lastInsertId();
    Statement up(db, "UPDATE groups SET last_log_time = ?2 WHERE server_group_id = ?1");
    up.bind(1, sgid).bind(2, time).run();
    return {id, time};
}

}  // namespace

GroupLog::GroupLog(Relay& relay, Account& account, int64_t nowMs)
    : relay_(relay), account_(account), now_(nowMs) {}

GroupLog::State GroupLog::state(const std::string& sgid) {
    Statement st(relay_.database(),
                 "SELECT g.epoch, g.member_version, COALESCE(e.member_version, -1) FROM groups g"
                 " LEFT JOIN group_epochs e ON e.server_group_id = g.server_group_id AND e.epoch = g.epoch"
                 " WHERE g.server_group_id = ?1");
    st.bind(1, sgid);
    if (!st.step()) {
        throw MethodError(kCodeFailed, "Group not found");
    }
    return {st.integer(0), st.integer(1), st.integer(2)};
}

std::optional<GroupLog::Rotation> GroupLog::prepareRotation(const std::string& sgid, const State& seen) {
    Rotation r;
    r.memberVersion = seen.memberVersion;
    randombytes_buf(r.key.data(), r.key.size());
    const int64_t epoch = seen.epoch + 1;
    const nlohmann::json grant = {{"server_group_id", sgid},
                                  {"epoch", epoch},
                                  {"member_version", seen.memberVersion},
                                  {"key", base64Encode(r.key)}};
    const std::string text = grant.dump();
    // One signature for the grant; one sealed box per member.
    const std::string inner =
        nlohmann::json{{"payload", text}, {"sig", ContentSeal::signatureOf(text, account_.identity())}}
            .dump();
    GroupRules rules(relay_, now_);
    for (const auto& m : rules.members(sgid)) {
        const auto user = relay_.findUser(m.userId);
        const auto box =
            user ? ContentSeal::boxKeyFromBase64(user->value("prekey_public_key", "")) : std::nullopt;
        if (!box) {
            continue;  // a member without a usable key cannot read until it publishes one
        }
        r.sealed.emplace_back(m.userId, ContentSeal::sealText(inner, *box));
    }
    // The set must be the one of the version seen.
    if (state(sgid).memberVersion != seen.memberVersion) {
        return std::nullopt;
    }
    return r;
}

bool GroupLog::commitRotation(const std::string& sgid, const State& seen, const Rotation& rotation) {
    auto& db = relay_.database();
    const int64_t epoch = seen.epoch + 1;
    Statement cas(
        db, "UPDATE groups SET epoch = ?2 WHERE server_group_id = ?1 AND epoch = ?3 AND member_version = ?4");
    cas.bind(1, sgid).bind(2, epoch).bind(3, seen.epoch).bind(4, rotation.memberVersion).run();
    Statement changed(db, "SELECT changes()");
    changed.step();
    if (changed.integer(0) == 0) {
        return false;
    }
    Statement row(db,
                  "INSERT INTO group_epochs (server_group_id, epoch, creator_id, member_version, create_time)"
                  " VALUES (?1, ?2, ?3, ?4, ?5)");
    row.bind(1, sgid)
        .bind(2, epoch)
        .bind(3, account_.userId())
        .bind(4, rotation.memberVersion)
        .bind(5, now_)
        .run();
    Statement key(
        db, "INSERT INTO group_epoch_keys (server_group_id, epoch, user_id, sealed) VALUES (?1, ?2, ?3, ?4)");
    for (const auto& [user, sealed] : rotation.sealed) {
        key.bind(1, sgid).bind(2, epoch).bind(3, user).bindBlob(4, sealed).run();
        key.reset();
    }
    keys_[{sgid, epoch}] = rotation.key;
    return true;
}

bool GroupLog::rotateIfStale(const std::string& sgid) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const auto seen = state(sgid);
        if (!seen.stale()) {
            return false;
        }
        const auto rotation = prepareRotation(sgid, seen);
        if (!rotation) {
            continue;
        }
        JoinedTransaction tx(relay_.database(), account_.database());
        if (commitRotation(sgid, seen, *rotation)) {
            tx.commit();
            return true;
        }
    }
    return false;
}

GroupLog::Posted GroupLog::append(const std::string& sgid, const std::string& kind, nlohmann::json payload,
                                  bool slowModed, const std::function<void()>& insideTx) {
    GroupRules rules(relay_, now_);
    const auto& me = account_.userId();
    rules.requireJoined(sgid, me);
    payload["sender_id"] = me;
    payload["server_group_id"] = sgid;
    payload["kind"] = kind;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const auto seen = state(sgid);
        std::optional<Rotation> rotation;
        Key key{};
        int64_t epoch = seen.epoch;
        if (seen.stale()) {
            rotation = prepareRotation(sgid, seen);
            if (!rotation) {
                continue;
            }
            key = rotation->key;
            epoch = seen.epoch + 1;
        } else {
            const auto k = epochKey(sgid, seen.epoch);
            if (!k) {
                throw MethodError(kCodeFailed, "You are not a member of this group");
            }
            key = *k;
        }
        payload["epoch"] = epoch;
        const std::string text = payload.dump();
        const std::string plain =
            nlohmann::json{{"payload", text}, {"sig", ContentSeal::signatureOf(text, account_.identity())}}
                .dump();
        const auto body = sealEntry(key, associatedData(sgid, epoch, me, kind), plain);

        auto& db = relay_.database();
        JoinedTransaction tx(db, account_.database());
        const auto now = state(sgid);
        if (now.epoch != seen.epoch || now.memberVersion != seen.memberVersion) {
            continue;  // another sender rotated, or the members changed: this epoch is stale
        }
        if (rotation && !commitRotation(sgid, seen, *rotation)) {
            continue;
        }
        const auto group = rules.group(sgid);
        const auto sender = rules.member(sgid, me);
        if (!sender) {
            throw MethodError(kCodeFailed, "You are not a member of this group");
        }
        rules.checkSend(*sender, group, slowModed);
        if (insideTx) {
            insideTx();
        }
        const auto posted = insertEntry(db, now_, sgid, me, epoch, kind, body);
        if (slowModed) {
            rules.noteSent(sgid, me);
        }
        tx.commit();
        return posted;
    }
    throw MethodError(kCodeFailed, "The group is busy, please try again");
}

GroupLog::Posted GroupLog::appendHint(Relay& relay, int64_t nowMs, const std::string& sgid,
                                      const std::string& kind, const nlohmann::json& hint) {
    const std::string text = hint.dump();
    JoinedTransaction tx(relay.database());
    const auto posted = insertEntry(relay.database(), nowMs, sgid, "", 0, kind,
                                    std::vector<uint8_t>(text.begin(), text.end()));
    tx.commit();
    return posted;
}

std::vector<GroupEntry> GroupLog::entries(const std::string& sgid, int64_t fromId, int64_t toId, int limit) {
    Statement st(relay_.database(), std::string("SELECT ") + kEntryColumns +
                                        " FROM group_log WHERE server_group_id = ?1 AND id > ?2"
                                        " AND (?3 = 0 OR id <= ?3) ORDER BY id LIMIT ?4");
    st.bind(1, sgid).bind(2, fromId).bind(3, toId).bind(4, static_cast<int64_t>(limit));
    std::vector<GroupEntry> out;
    while (st.step()) {
        out.push_back(readEntry(st));
    }
    return out;
}

std::vector<GroupEntry> GroupLog::messagesBefore(const std::string& sgid, int64_t fromId, int64_t beforeId,
                                                 int limit) {
    Statement st(relay_.database(), std::string("SELECT ") + kEntryColumns +
                                        " FROM group_log WHERE server_group_id = ?1 AND id > ?2 AND id < ?3"
                                        " AND kind IN ('message', 'system') ORDER BY id DESC LIMIT ?4");
    st.bind(1, sgid).bind(2, fromId).bind(3, beforeId).bind(4, static_cast<int64_t>(limit));
    std::vector<GroupEntry> out;
    while (st.step()) {
        out.push_back(readEntry(st));
    }
    return out;
}

int64_t GroupLog::lastId(const std::string& sgid) {
    Statement st(relay_.database(), "SELECT COALESCE(MAX(id), 0) FROM group_log WHERE server_group_id = ?1");
    st.bind(1, sgid);
    st.step();
    return st.integer(0);
}

std::optional<GroupLog::Key> GroupLog::epochKey(const std::string& sgid, int64_t epoch) {
    const auto cached = keys_.find({sgid, epoch});
    if (cached != keys_.end()) {
        return cached->second;
    }
    std::optional<Key> out;
    std::vector<uint8_t> sealed;
    std::string creator;
    int64_t version = 0;
    {
        // The statement holds the relay's connection: let go of it before the account's database is
        // touched, since the mailbox round takes the two in the other order.
        Statement st(
            relay_.database(),
            "SELECT k.sealed, e.creator_id, e.member_version FROM group_epoch_keys k JOIN group_epochs e"
            " ON e.server_group_id = k.server_group_id AND e.epoch = k.epoch"
            " WHERE k.server_group_id = ?1 AND k.epoch = ?2 AND k.user_id = ?3");
        st.bind(1, sgid).bind(2, epoch).bind(3, account_.userId());
        if (!st.step()) {
            keys_[{sgid, epoch}] = out;
            return out;
        }
        sealed = st.blob(0);
        creator = st.text(1);
        version = st.integer(2);
    }
    {
        const auto inner =
            ContentSeal::openText(PrekeyStore(account_).resealToPhrasePrekey(sealed), account_.identity());
        const auto j = inner ? parsePeerJson(*inner, 8192) : nlohmann::json();
        if (j.is_object() && j.contains("payload") && j["payload"].is_string() && j.contains("sig") &&
            j["sig"].is_string()) {
            const auto text = j["payload"].get<std::string>();
            const auto grant = parsePeerJson(text, 4096);
            // The grant is the creator's, for this group, epoch and member set, and the creator was
            // one of the members it was made for.
            if (ContentSeal::verify(text, j["sig"].get<std::string>(), creator) && grant.is_object() &&
                grant.value("server_group_id", "") == sgid && grant.value("epoch", int64_t{-1}) == epoch &&
                grant.value("member_version", int64_t{-1}) == version &&
                memberOfEpoch(sgid, epoch, creator)) {
                const auto key = base64Decode(grant.value("key", ""));
                if (key && key->size() == 32) {
                    Key k{};
                    std::copy(key->begin(), key->end(), k.begin());
                    out = k;
                }
            }
        }
    }
    keys_[{sgid, epoch}] = out;
    return out;
}

bool GroupLog::memberOfEpoch(const std::string& sgid, int64_t epoch, const std::string& userId) {
    Statement st(relay_.database(),
                 "SELECT 1 FROM group_epoch_keys WHERE server_group_id = ?1 AND epoch = ?2 AND user_id = ?3");
    st.bind(1, sgid).bind(2, epoch).bind(3, userId);
    return st.step();
}

std::optional<OpenedEntry> GroupLog::open(const GroupEntry& entry) {
    if (entry.senderId.empty()) {
        return std::nullopt;
    }
    const auto key = epochKey(entry.serverGroupId, entry.epoch);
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
    const auto textOf = [&](const char* k) {
        const auto it = out.payload.find(k);
        return it != out.payload.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const auto epochIt = out.payload.find("epoch");
    if (textOf("sender_id") != entry.senderId || textOf("server_group_id") != entry.serverGroupId ||
        textOf("kind") != entry.kind || epochIt == out.payload.end() || !epochIt->is_number_integer() ||
        epochIt->get<int64_t>() != entry.epoch ||
        !memberOfEpoch(entry.serverGroupId, entry.epoch, entry.senderId)) {
        return std::nullopt;
    }
    out.fingerprint = ContentSeal::fingerprintOf(out.signature);
    return out;
}

}  // namespace corvane::core
