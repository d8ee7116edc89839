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

    // Marks `accountDb` as an account's database on a device that holds none of its own records (a
    // restore from the recovery phrase alone). A friendship such an account finds on the relay,
    // however well both consents verify, may be one it ended there and someone took the ending away:
    // it is offered to the user as the other's request and counts only once the user accepts. For the
    // same reason a request of its own it finds is not sent again until the user sends it.
    static void noteRecordsLost(Database& accountDb);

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
    // A consent of `peer` heard in a notice or read from the relay; true when it made a friendship
    // (an answer to a request the user has not sent again since a restore is offered instead).
    bool applyConsent(const FriendFact& theirs);
    // This account ends whatever it has with `peer` (a removal, or a withdrawn request) and signs
    // the ending; nothing when there was nothing to end.
    std::optional<FriendFact> end(const std::string& peer);
    // `peer` ended the friendship: its verified ending counts when it names the friendship's nonce.
    bool applyEnding(const FriendFact& theirs);

    // A block ends the friendship on this side only, without telling anyone. It is signed and
    // posted bound to the nonce of the friendship it ended (a fresh one when there was none), so the
    // account finds it again after a restore whatever the relay's block rows say.
    void block(const std::string& peer);
    // False when there was no block; never back to friends. The lifting is signed too, naming the
    // block's nonce.
    bool unblock(const std::string& peer);

    // Whether `peer` waits on this account with a request it may accept: a verified consent of
    // `peer`'s to a friendship neither side ended or withdrew and that is not already this
    // account's. A request row on the relay shows nothing without one.
    bool askedBy(const std::string& peer);
    // The users whose friendship found on the relay waits for this account's consent again, as
    // requests of theirs (see noteRecordsLost).
    std::vector<std::string> offered();
    bool offers(const std::string& peer);
    // Whether a request this account had sent `peer`, found on the relay after a restore from the
    // phrase alone, waits for the user to send it again: nothing from `peer` answers it meanwhile.
    bool asksAgain(const std::string& peer);
    // Whether `peer` ever signed a consent to this account that verifies (an answered request).
    bool signedConsentOf(const std::string& peer);
    // Whether a change `actor` signed may bring this account into a group: only one by a user its
    // records count as a friend and do not block.
    bool mayBringIntoGroup(const std::string& actor);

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
        std::string state;  // kAsked, kFriend, kOffered or kAskAgain
    };
    std::optional<Record> record(const std::string& peer);
    bool ended(const std::string& peer, const std::string& nonce);
    // Whether `signer` posted a verified ending of the friendship `nonce` with `to`.
    bool endingOnRelay(const std::string& signer, const std::string& to, const std::string& nonce);
    // The consent of `peer` to this account that a request may still rest on, verified.
    std::optional<FriendFact> standingConsentOf(const std::string& peer);
    // The record leaves and its nonce is ended for good.
    void endRecord(const std::string& peer, const Record& r);
    void migrate();
    // Takes up the blocks (and lifted blocks) this account signed and its records lack, with the
    // friendships they ended.
    void recoverBlocks();
    // The nonce of this account's block of `peer`, as its records keep it.
    std::optional<std::string> blockNonce(const std::string& peer);
    // Takes up the friendships (and waiting requests) that this account's own signatures on the
    // relay bear out and its records lack, as after a restore on a new device (only `peer`'s when
    // given).
    void recoverSigned(const std::string& peer = {});
    bool recordsLost();
    // Tells the rooms above that the records now let in what they kept out.
    void letIn();

    Database& account_;
    Database& relay_;
    const Identity& identity_;
    FriendConsents consents_;
    int64_t now_;
};

}  // namespace corvane::core
