/*
 * Keeps signed friendship facts in the relay database and checks them. A fact's signature covers a
 * versioned, newline-joined statement of its kind, signer, peer, nonce and time; verifies rebuilds
 * that statement and checks it against the signer's id as the public key. FriendConsents creates
 * the tables on first use, posts facts through an upsert keyed by signer, peer and kind, and reads
 * them back under the same nonce and signature length caps that verifies applies. The earlier
 * table holds signatures over the pair alone; legacyNonce derives one shared nonce from both of
 * them, and dropLegacy deletes them.
 */
#include "social/friend_consents.h"

#include <sodium.h>

#include <algorithm>

#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "crypto/peer_json.h"
#include "relay/relay_limits.h"
#include "store/schema_guard.h"
#include "store/sized_columns.h"

namespace corvane::core {

namespace {

// The caps come from the relay's column sizes, so the rows the reads accept and the facts verifies
// accepts share the same limits.
constexpr size_t kMaxNonceBytes = relay_limits::kFactNonce;
constexpr size_t kMaxSignatureBytes = relay_limits::kFactSignature;

// A consent from A to B with nonce n at 1000 gives
// "corvane-friendship-v2\nconsent\nA\nB\nn\n1000"; changing any field changes the signed text.
std::string statement(const FriendFact& f) {
    return "corvane-friendship-v2\n" + f.kind + "\n" + f.signer + "\n" + f.peer + "\n" + f.nonce + "\n" +
           std::to_string(f.signedAt);
}

// What a signature of the earlier format covers: the signer and the peer, in this order.
std::string legacyStatement(const std::string& signer, const std::string& peer) {
    return "corvane-friendship-v1\n" + signer + "\n" + peer;
}

// The four kinds verifies accepts; any other kind fails before the signature is checked.
bool knownKind(const std::string& kind) {
    return kind == FriendFact::kConsent || kind == FriendFact::kEnd || kind == FriendFact::kBlock ||
           kind == FriendFact::kUnblock;
}

}  // namespace

// The cheap checks come first: an unknown kind, an empty or oversized nonce, a time of zero or
// less, or an oversized signature gives false without any signature work.
bool FriendFact::verifies() const {
    if (!knownKind(kind) || nonce.empty() || nonce.size() > kMaxNonceBytes || signedAt <= 0 ||
        signature.size() > kMaxSignatureBytes) {
        return false;
    }
    // The user id is the signer's public identity key.
    return ContentSeal::verify(statement(*this), signature, signer);
}

// Only the nonce, the time and the signature travel in a notice; the receiver supplies kind,
// signer and peer to fromNotice from its own context, and verifies binds them to the signature.
nlohmann::json FriendFact::toNotice() const {
    return {{"nonce", nonce}, {"signed_at", signedAt}, {"fact_sig", signature}};
}

std::optional<FriendFact> FriendFact::fromNotice(const nlohmann::json& notice, const std::string& signer,
                                                 const std::string& peer, const char* kind) {
    const auto nonce = textOr(notice, "nonce");
    const auto sig = textOr(notice, "fact_sig");
    const auto at = notice.find("signed_at");
    // An empty or missing nonce or signature, or a "signed_at" that is not an integer, gives
    // nothing; a fact built here is still unverified until the caller runs verifies.
    if (nonce.empty() || sig.empty() || at == notice.end() || !at->is_number_integer()) {
        return std::nullopt;
    }
    return FriendFact{kind, signer, peer, nonce, at->get<int64_t>(), sig};
}

FriendConsents::FriendConsents(Database& relayDb) : relay_(relayDb) {
    // Held from the check to the tables, so another thread never finds them marked and missing.
    const auto held = relay_.lock();
    // The tables are created only on this database's first use of "friend_facts"; the lock taken
    // above covers both the check and the creation.
    if (relay_.firstUse("friend_facts")) {
        relay_.exec(
            "CREATE TABLE IF NOT EXISTS friend_facts ("
            " signer_id TEXT NOT NULL,"
            " peer_id TEXT NOT NULL,"
            " kind TEXT NOT NULL,"
            " nonce TEXT NOT NULL,"
            " signed_at INTEGER NOT NULL,"
            " signature TEXT NOT NULL,"
            " PRIMARY KEY (signer_id, peer_id, kind));"
            // The earlier format, still read to carry verified friendships over.
            "CREATE TABLE IF NOT EXISTS friend_consents ("
            " signer_id TEXT NOT NULL,"
            " peer_id TEXT NOT NULL,"
            " signature TEXT NOT NULL,"
            " PRIMARY KEY (signer_id, peer_id))");
        // An index on peer_id, for the reads that look rows up by their peer.
        makeOwnIndex(relay_, "friend_facts_by_peer", "friend_facts", "peer_id");
        using namespace relay_limits;
        // Each column gets its relay_limits size, with the nonce and signature sized like the caps
        // the reads apply.
        sizeColumns(relay_, "friend_facts",
                    {{"signer_id", kRowName},
                     {"peer_id", kRowName},
                     {"kind", kRowName},
                     {"nonce", kFactNonce},
                     {"signed_at", kRowNumber},
                     {"signature", kFactSignature}});
        sizeColumns(relay_, "friend_consents",
                    {{"signer_id", kRowName}, {"peer_id", kRowName}, {"signature", kFactSignature}});
    }
}

FriendFact FriendConsents::post(const Identity& signer, const std::string& kind, const std::string& peer,
                                const std::string& nonce, int64_t nowMs) {
    // The signature is left empty while signing, and statement does not include it.
    FriendFact fact{kind, signer.userId(), peer, nonce, nowMs, {}};
    fact.signature = ContentSeal::signatureOf(statement(fact), signer);
    // A repost of the same kind for the same pair replaces nonce, time and signature, so after A
    // reposts a consent to B the old consent is gone while A's end row, a separate kind, remains.
    Statement put(relay_,
                  "INSERT INTO friend_facts (signer_id, peer_id, kind, nonce, signed_at, signature)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(signer_id, peer_id, kind) DO UPDATE SET"
                  " nonce = excluded.nonce, signed_at = excluded.signed_at, signature = excluded.signature");
    put.bind(1, fact.signer)
        .bind(2, peer)
        .bind(3, kind)
        .bind(4, nonce)
        .bind(5, nowMs)
        .bind(6, fact.signature);
    put.write();
    return fact;
}

std::optional<FriendFact> FriendConsents::find(const std::string& signer, const std::string& peer,
                                               const std::string& kind) {
    Statement st(relay_,
                 "SELECT nonce, signed_at, signature FROM friend_facts"
                 " WHERE signer_id = ?1 AND peer_id = ?2 AND kind = ?3"
                 " AND length(nonce) <= ?4 AND length(signature) <= ?5");
    st.bind(1, signer)
        .bind(2, peer)
        .bind(3, kind)
        .bind(4, static_cast<int64_t>(kMaxNonceBytes))
        .bind(5, static_cast<int64_t>(kMaxSignatureBytes));
    // No row for this signer, peer and kind gives nothing.
    if (!st.step()) {
        return std::nullopt;
    }
    return FriendFact{kind, signer, peer, st.text(0), st.integer(1), st.text(2)};
}

std::vector<FriendFact> FriendConsents::addressedTo(const std::string& peer,
                                                    const std::vector<std::string>& signers) {
    // By the signers' keys, so rows anyone else wrote to this peer are never even visited.
    Statement st(relay_,
                 "SELECT kind, signer_id, nonce, signed_at, signature FROM friend_facts"
                 " WHERE signer_id IN (SELECT value FROM json_each(?2)) AND peer_id = ?1"
                 " AND kind IN ('consent', 'end') AND length(nonce) <= ?3 AND length(signature) <= ?4");
    st.bind(1, peer)
        .bind(2, nlohmann::json(signers).dump())
        .bind(3, static_cast<int64_t>(kMaxNonceBytes))
        .bind(4, static_cast<int64_t>(kMaxSignatureBytes));
    std::vector<FriendFact> out;
    while (st.step()) {
        out.push_back({st.text(0), st.text(1), peer, st.text(2), st.integer(3), st.text(4)});
    }
    return out;
}

// Any kind the caller names is read, with the same length caps; the facts are not verified here.
std::vector<FriendFact> FriendConsents::signedBy(const std::string& signer, const std::string& kind) {
    Statement st(
        relay_,
        "SELECT peer_id, nonce, signed_at, signature FROM friend_facts WHERE signer_id = ?1 AND kind = ?2"
        " AND length(nonce) <= ?3 AND length(signature) <= ?4");
    st.bind(1, signer)
        .bind(2, kind)
        .bind(3, static_cast<int64_t>(kMaxNonceBytes))
        .bind(4, static_cast<int64_t>(kMaxSignatureBytes));
    std::vector<FriendFact> out;
    while (st.step()) {
        out.push_back({kind, signer, st.text(0), st.text(1), st.integer(2), st.text(3)});
    }
    return out;
}

std::optional<std::string> FriendConsents::legacyNonce(const std::string& a, const std::string& b) {
    std::vector<std::string> sigs;
    // Both directions must have a row whose signature verifies over the pair in that order; if
    // either fails, there is no nonce.
    for (const auto& [signer, peer] : {std::pair{a, b}, std::pair{b, a}}) {
        Statement st(relay_, "SELECT signature FROM friend_consents WHERE signer_id = ?1 AND peer_id = ?2");
        st.bind(1, signer).bind(2, peer);
        if (!st.step() || !ContentSeal::verify(legacyStatement(signer, peer), st.text(0), signer)) {
            return std::nullopt;
        }
        sigs.push_back(signer + ":" + st.text(0));
    }
    // Both sides derive the same nonce, whichever of them carries the friendship over first.
    std::sort(sigs.begin(), sigs.end());
    // The loop pushed exactly two entries, one per direction.
    const std::string joined = sigs[0] + "\n" + sigs[1];
    unsigned char hash[32];
    // A 32-byte generic hash of the joined text, written as 64 hex characters after "v1-", 67
    // characters in all.
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(joined.data()),
                       joined.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return std::string("v1-") + hex;
}

void FriendConsents::dropLegacy(const std::string& a, const std::string& b) {
    // One statement deletes both directions of the pair.
    Statement drop(relay_,
                   "DELETE FROM friend_consents WHERE (signer_id = ?1 AND peer_id = ?2)"
                   " OR (signer_id = ?2 AND peer_id = ?1)");
    drop.bind(1, a).bind(2, b).run();
}

}  // namespace corvane::core
