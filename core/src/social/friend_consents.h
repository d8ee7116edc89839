#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace corvane::core {

class Identity;

// One signed fact about a friendship: `signer` agrees to it ("consent") or ends it ("end"), or
// blocks `peer` ("block") and lifts that block ("unblock", naming the block's nonce). The signature
// covers the kind, both ids, the nonce and the signed time, so a fact posted under another pair,
// another friendship or another time does not verify. A block names the nonce of the friendship it
// ended, so a device that lost its records finds both the block and that ending again; it is never
// addressed to the blocked user's reading, who is not told.
struct FriendFact {
    std::string kind;  // kConsent, kEnd, kBlock or kUnblock
    std::string signer;
    std::string peer;
    std::string nonce;
    int64_t signedAt = 0;
    std::string signature;

    static constexpr const char* kConsent = "consent";
    static constexpr const char* kEnd = "end";
    static constexpr const char* kBlock = "block";
    static constexpr const char* kUnblock = "unblock";

    // True when the signature is the signer's over exactly these fields.
    bool verifies() const;
    // The fields a notice carries, and back; nothing when a field is missing or of the wrong type.
    nlohmann::json toNotice() const;
    static std::optional<FriendFact> fromNotice(const nlohmann::json& notice, const std::string& signer,
                                                const std::string& peer, const char* kind);
};

// Where signed friendship facts lie on the relay: one consent and one ending per signer and peer, the
// newest posted. Any account can write these rows, so a reader trusts a fact only after verifying it,
// and only as far as its own records say it still matters.
class FriendConsents {
public:
    explicit FriendConsents(Database& relayDb);

    // Signs a fact as `signer` and posts it, replacing the signer's previous one of that kind.
    FriendFact post(const Identity& signer, const std::string& kind, const std::string& peer,
                    const std::string& nonce, int64_t nowMs);
    std::optional<FriendFact> find(const std::string& signer, const std::string& peer,
                                   const std::string& kind);
    // The consents and endings whose peer is `peer` from the `signers` given, unverified. Rows with
    // fields longer than a fact can hold are left unread.
    std::vector<FriendFact> addressedTo(const std::string& peer, const std::vector<std::string>& signers);
    // Every fact of `kind` that `signer` posted, unverified.
    std::vector<FriendFact> signedBy(const std::string& signer, const std::string& kind);

    // A friendship both sides signed in the earlier format (signatures over the pair alone): the
    // nonce both sides derive from the two signatures, when both verify.
    std::optional<std::string> legacyNonce(const std::string& a, const std::string& b);
    // The earlier format's signatures of the pair leave the relay.
    void dropLegacy(const std::string& a, const std::string& b);

private:
    Database& relay_;
};

}  // namespace corvane::core
