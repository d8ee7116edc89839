#include "social/peer_prekeys.h"

#include "base/log.h"
#include "crypto/content_seal.h"
#include "store/database.h"

namespace corvane::core {

PeerPrekeys::PeerPrekeys(Database& db, int64_t nowMs) : db_(db), now_(nowMs) {
    // Held from the check to the tables, so another thread never finds them marked and missing.
    const auto held = db_.lock();
    if (db_.firstUse("peer_prekeys")) {
        db_.exec(
            "CREATE TABLE IF NOT EXISTS peer_prekeys (peer_id TEXT PRIMARY KEY NOT NULL,"
            " public_key TEXT NOT NULL, seen_at INTEGER NOT NULL,"
            " signed_order INTEGER NOT NULL DEFAULT 0)");
        // A database of the earlier format kept no order: its keys count as unordered.
        Statement has(db_, "SELECT 1 FROM pragma_table_info('peer_prekeys') WHERE name = 'signed_order'");
        if (!has.step()) {
            db_.exec("ALTER TABLE peer_prekeys ADD COLUMN signed_order INTEGER NOT NULL DEFAULT 0");
        }
        // Every prekey a peer moved away from: offered again by the relay, it is older, not newer.
        db_.exec(
            "CREATE TABLE IF NOT EXISTS peer_prekeys_replaced (peer_id TEXT NOT NULL,"
            " public_key TEXT NOT NULL, PRIMARY KEY (peer_id, public_key))");
    }
}

std::optional<std::string> PeerPrekeys::choose(const std::string& peerId,
                                               const std::optional<VerifiedPrekey>& relayVerified) {
    std::optional<VerifiedPrekey> kept;
    {
        Statement st(db_, "SELECT public_key, signed_order FROM peer_prekeys WHERE peer_id = ?1");
        st.bind(1, peerId);
        if (st.step()) {
            kept = VerifiedPrekey{st.text(0), st.integer(1)};
        }
    }
    if (!relayVerified) {
        if (kept) {
            logDebug("crypto", "a peer's published prekey does not verify; the kept one is used");
        }
        return kept ? std::optional(kept->key) : std::nullopt;
    }
    if (kept && relayVerified->key == kept->key) {
        if (relayVerified->order > kept->order) {
            Statement st(db_, "UPDATE peer_prekeys SET signed_order = ?2 WHERE peer_id = ?1");
            st.bind(1, peerId).bind(2, relayVerified->order).run();
        }
        return kept->key;
    }
    if (kept) {
        // Older by its signed order, or one it moved away from: the relay offers a key the peer left.
        Statement old(db_, "SELECT 1 FROM peer_prekeys_replaced WHERE peer_id = ?1 AND public_key = ?2");
        old.bind(1, peerId).bind(2, relayVerified->key);
        if (relayVerified->order < kept->order || (relayVerified->order == kept->order && kept->order > 0) ||
            old.step()) {
            logDebug("crypto", "a peer's published prekey is older than the kept one; the kept one is used");
            return kept->key;
        }
        // A rotation does this, and so would a key put in by someone else with a valid signature of
        // the peer: worth a trace, without any key or id in it.
        logDebug("crypto", "a peer's prekey changed; its signature verifies");
        Statement put(db_,
                      "INSERT OR IGNORE INTO peer_prekeys_replaced (peer_id, public_key) VALUES (?1, ?2)");
        put.bind(1, peerId).bind(2, kept->key).run();
    }
    Statement st(
        db_,
        "INSERT INTO peer_prekeys (peer_id, public_key, seen_at, signed_order) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT(peer_id) DO UPDATE SET public_key = excluded.public_key,"
        " seen_at = excluded.seen_at, signed_order = excluded.signed_order");
    st.bind(1, peerId).bind(2, relayVerified->key).bind(3, now_).bind(4, relayVerified->order).run();
    return relayVerified->key;
}

std::optional<std::array<uint8_t, 32>> PeerPrekeys::boxKey(
    const std::string& peerId, const std::optional<VerifiedPrekey>& relayVerified) {
    const auto prekey = choose(peerId, relayVerified);
    return prekey ? ContentSeal::boxKeyFromBase64(*prekey) : std::nullopt;
}

}  // namespace corvane::core
