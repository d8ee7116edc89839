#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "social/friend_consents.h"
#include "social/relationships.h"
#include "store/database.h"

namespace corvane::core {

class Identity;

// How the open account stands to others, kept in its own database: whom it counts as a friend and
// whom it blocks. Any account can write the relay's rows, so they never decide this. A friendship is
// bound to a nonce the asking side draws: each side signs it, and it counts once this account has
// signed it and verified the other's signature over the same nonce. A friendship either side ended,
// by its own hand or by a verified ending of the other's, never counts again, and neither does its
// nonce. A signed fact is applied once: a replay or a copy of it changes nothing. Its signed time is
// the signer's claim: it is covered by the signature, so a re-dated copy does not verify, but what
// the records keep and order by is this account's own clock.
class OwnRelationships {
public:
    // `accountDb` is the open account's own database, `relayDb` where signed facts are read and
    // posted. The tables are made when missing; an account of the earlier format, or one restored on
    // a new device, carries over the friendships whose signatures still verify, and its blocks.
    OwnRelationships(Database& accountDb, Database& relayDb, const Identity& identity, int64_t nowMs);

    // Blocked before friend. Reads what the other side signed since, first.
    Relationships::Status status(const std::string& peer);
    bool isFriend(const std::string& peer);
    // A friend by the friendship of this nonce, not an earlier or a later one.
    bool isFriendBy(const std::string& peer, const std::string& nonce);
    bool blocks(const std::string& peer);

    // This account asks `peer`: signs a consent to a friendship of a fresh nonce (the same one while
    // a request is waiting).
    void ask(const std::string& peer);
    // The requester's consent to accept, verified; throws MethodError when there is none that may
    // still count.
    FriendFact acceptable(const std::string& peer);
    // Signs the same nonce: from now on both are friends. Returns this account's consent, for the
    // notice.
    FriendFact accept(const FriendFact& theirs);
    // A consent of `peer` heard in a notice or read from the relay; true when it made a friendship.
    bool applyConsent(const FriendFact& theirs);
    // This account ends whatever it has with `peer` (a removal, or a withdrawn request) and signs
    // the ending; nothing when there was nothing to end.
    std::optional<FriendFact> end(const std::string& peer);
    // `peer` ended the friendship: its verified ending counts when it names the friendship's nonce.
    bool applyEnding(const FriendFact& theirs);

    // A block ends the friendship on this side only, without telling anyone.
    void block(const std::string& peer);
    // False when there was no block; never back to friends.
    bool unblock(const std::string& peer);

    // Friends, oldest friendship first (or newest first), and the blocked, in the order blocked.
    std::vector<std::string> friends(bool newestFirst = false);
    std::vector<std::string> blocked();

    // Reads the facts other accounts posted to this one and applies those that matter to a waiting
    // request or a friendship (only `peer`'s when given), after taking up what this account signed
    // and its records lack.
    void refresh(const std::string& peer = {});

private:
    struct Record {
        std::string nonce;
        std::string state;  // kAsked or kFriend
    };
    std::optional<Record> record(const std::string& peer);
    bool ended(const std::string& peer, const std::string& nonce);
    // The record leaves and its nonce is ended for good.
    void endRecord(const std::string& peer, const Record& r);
    void migrate();
    // Takes up the friendships (and waiting requests) that this account's own signatures on the
    // relay bear out and its records lack, as after a restore on a new device (only `peer`'s when
    // given).
    void recoverSigned(const std::string& peer = {});

    Database& account_;
    Database& relay_;
    const Identity& identity_;
    FriendConsents consents_;
    int64_t now_;
};

}  // namespace corvane::core
