#include "social/friend_consents.h"

#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "social/relationships.h"

namespace corvane::core {

namespace {

// What a signature covers: the signer and the peer, in this order.
std::string statement(const std::string& signer, const std::string& peer) {
    return "corvane-friendship-v1\n" + signer + "\n" + peer;
}

}  // namespace

FriendConsents::FriendConsents(Database& relayDb, Database& accountDb)
    : relay_(relayDb), account_(accountDb) {
    {
        // Held from the check to the tables, so another thread never finds them marked and missing.
        const auto friendconsentsHeld = relay_.lock();
        if (relay_.firstUse("friend_consents")) {
            relay_.exec(
                "CREATE TABLE IF NOT EXISTS friend_consents ("
                " signer_id TEXT NOT NULL,"
                " peer_id TEXT NOT NULL,"
                " signature TEXT NOT NULL,"
                " PRIMARY KEY (signer_id, peer_id))");
        }
    }
    {
        // Held from the check to the tables, so another thread never finds them marked and missing.
        const auto friendendingsHeld = account_.lock();
        if (account_.firstUse("friend_endings")) {
            account_.exec(
                "CREATE TABLE IF NOT EXISTS friend_endings ("
                " peer_id TEXT PRIMARY KEY NOT NULL,"
                " ended_at INTEGER NOT NULL)");
        }
    }
}

void FriendConsents::sign(const Identity& signer, const std::string& peer) {
    // The account's connection first, then the relay's, as everywhere: the mailbox poller holds the
    // account's transaction while it reads the relay.
    const auto inOrder = account_.lock();
    const auto sig = ContentSeal::signatureOf(statement(signer.userId(), peer), signer);
    Statement put(relay_,
                  "INSERT INTO friend_consents (signer_id, peer_id, signature) VALUES (?1, ?2, ?3)"
                  " ON CONFLICT(signer_id, peer_id) DO UPDATE SET signature = excluded.signature");
    put.bind(1, signer.userId()).bind(2, peer).bind(3, sig).run();
    Statement forget(account_, "DELETE FROM friend_endings WHERE peer_id = ?1");
    forget.bind(1, peer).run();
}

void FriendConsents::end(const std::string& owner, const std::string& peer, int64_t nowMs) {
    const auto inOrder = account_.lock();
    Statement drop(relay_,
                   "DELETE FROM friend_consents WHERE (signer_id = ?1 AND peer_id = ?2)"
                   " OR (signer_id = ?2 AND peer_id = ?1)");
    drop.bind(1, owner).bind(2, peer).run();
    Statement note(account_,
                   "INSERT INTO friend_endings (peer_id, ended_at) VALUES (?1, ?2)"
                   " ON CONFLICT(peer_id) DO UPDATE SET ended_at = excluded.ended_at");
    note.bind(1, peer).bind(2, nowMs).run();
}

bool FriendConsents::verified(const std::string& signer, const std::string& peer) {
    Statement st(relay_, "SELECT signature FROM friend_consents WHERE signer_id = ?1 AND peer_id = ?2");
    st.bind(1, signer).bind(2, peer);
    if (!st.step()) {
        return false;
    }
    // The user id is the signer's public identity key.
    return ContentSeal::verify(statement(signer, peer), st.text(0), signer);
}

bool FriendConsents::signedBothWays(const std::string& owner, const std::string& peer) {
    Relationships relationships(relay_);
    if (!relationships.isFriend(owner, peer) || !relationships.isFriend(peer, owner)) {
        return false;
    }
    Statement ended(account_, "SELECT 1 FROM friend_endings WHERE peer_id = ?1");
    ended.bind(1, peer);
    if (ended.step()) {
        return false;
    }
    return verified(owner, peer) && verified(peer, owner);
}

}  // namespace corvane::core
