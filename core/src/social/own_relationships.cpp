#include "social/own_relationships.h"

#include <algorithm>
#include <map>
#include <set>

#include "crypto/identity.h"
#include "crypto/random_text.h"
#include "social/social_hooks.h"
#include "social/social_schema.h"
#include "store/joined_transaction.h"
#include "system/reply.h"

namespace corvane::core {

namespace {

constexpr const char* kAsked = "asked";
constexpr const char* kFriend = "friend";
// A friendship both consents on the relay bear out, found by an account that lost its own records:
// not a friend until the user accepts it again.
constexpr const char* kOffered = "offered";
// A request of this account's own found on the relay by an account that lost its own records: it may
// be one the account ended there (a block) and someone took the ending away, so it waits on nothing.
// The user may send it again, on a fresh nonce; an answer to it makes it `kOffered`, for the user to
// accept or decline.
constexpr const char* kAskAgain = "ask_again";
constexpr const char* kRecordsLost = "own_records_lost";

bool tableExists(Database& db, const char* name) {
    Statement st(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    st.bind(1, name);
    return st.step();
}

}  // namespace

OwnRelationships::OwnRelationships(Database& accountDb, Database& relayDb, const Identity& identity,
                                   int64_t nowMs)
    : account_(accountDb), relay_(relayDb), identity_(identity), consents_(relayDb), now_(nowMs) {
    // Held from the check to the tables, so another thread never finds them marked and missing.
    const auto held = account_.lock();
    if (!account_.firstUse("own_relationships")) {
        return;
    }
    // The account's connection first, then the relay's, as everywhere: the mailbox poller holds the
    // account's transaction while it reads the relay.
    JoinedTransaction tx(account_);
    const bool fresh = !tableExists(account_, "own_friendships");
    account_.exec(
        "CREATE TABLE IF NOT EXISTS own_friendships ("
        " peer_id TEXT PRIMARY KEY NOT NULL,"
        " nonce TEXT NOT NULL,"
        " state TEXT NOT NULL,"
        " since INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS ended_friendships ("
        " peer_id TEXT NOT NULL,"
        " nonce TEXT NOT NULL,"
        " ended_at INTEGER NOT NULL,"
        " PRIMARY KEY (peer_id, nonce));"
        "CREATE TABLE IF NOT EXISTS own_blocks ("
        " blocked_id TEXT PRIMARY KEY NOT NULL,"
        " since INTEGER NOT NULL);"
        // The nonce each signed block is bound to; blocks of the earlier format have none.
        "CREATE TABLE IF NOT EXISTS own_block_nonces ("
        " blocked_id TEXT PRIMARY KEY NOT NULL,"
        " nonce TEXT NOT NULL)");
    if (fresh) {
        migrate();
    }
    tx.commit();
}

void OwnRelationships::noteRecordsLost(Database& accountDb) {
    accountDb.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kRecordsLost +
                   " (id INTEGER PRIMARY KEY CHECK (id = 1))");
    accountDb.exec(std::string("INSERT OR IGNORE INTO ") + kRecordsLost + " (id) VALUES (1)");
}

bool OwnRelationships::recordsLost() {
    return tableExists(account_, kRecordsLost);
}

void OwnRelationships::migrate() {
    // An account of the earlier format kept its relationships on the relay, and an account restored
    // on a new device has none of its own yet. What it blocked is taken as the relay holds it now; a
    // friendship only where its own signature and the other's verify (in either format) and neither
    // side's signed ending names it. A fresh database cannot know of an ending someone took away.
    ensureSocialSchema(relay_);
    recoverBlocks();
    recoverSigned();
    const std::string& me = identity_.userId();
    const bool hadEndings = tableExists(account_, "friend_endings");
    std::vector<std::pair<std::string, int64_t>> contacts;
    {
        Statement st(relay_,
                     "SELECT c.friend_id, c.create_time FROM contacts c JOIN contacts back"
                     " ON back.owner_id = c.friend_id AND back.friend_id = c.owner_id WHERE c.owner_id = ?1");
        st.bind(1, me);
        while (st.step()) {
            contacts.emplace_back(st.text(0), st.integer(1));
        }
    }
    for (const auto& [peer, since] : contacts) {
        if (hadEndings) {
            Statement endedSince(account_, "SELECT 1 FROM friend_endings WHERE peer_id = ?1");
            endedSince.bind(1, peer);
            if (endedSince.step()) {
                continue;
            }
        }
        // The derived nonce is ended like any other: by either side's signed ending or a block.
        const auto nonce = consents_.legacyNonce(me, peer);
        if (!nonce || ended(peer, *nonce) || endingOnRelay(me, peer, *nonce) ||
            endingOnRelay(peer, me, *nonce)) {
            continue;
        }
        Statement put(
            account_,
            "INSERT OR IGNORE INTO own_friendships (peer_id, nonce, state, since) VALUES (?1, ?2, ?3, ?4)");
        put.bind(1, peer).bind(2, *nonce).bind(3, kFriend).bind(4, since).run();
    }
    std::vector<std::string> blocked;
    {
        Statement st(relay_, "SELECT blocked_id FROM blocks WHERE blocker_id = ?1 ORDER BY rowid");
        st.bind(1, me);
        while (st.step()) {
            blocked.push_back(st.text(0));
        }
    }
    for (const auto& peer : blocked) {
        Statement put(account_, "INSERT OR IGNORE INTO own_blocks (blocked_id, since) VALUES (?1, ?2)");
        put.bind(1, peer).bind(2, now_).run();
    }
}

void OwnRelationships::recoverBlocks() {
    const std::string& me = identity_.userId();
    std::map<std::string, std::string> lifted;
    for (const auto& fact : consents_.signedBy(me, FriendFact::kUnblock)) {
        if (fact.verifies()) {
            lifted.emplace(fact.peer, fact.nonce);
        }
    }
    std::vector<FriendFact> blocks;
    for (auto& fact : consents_.signedBy(me, FriendFact::kBlock)) {
        if (fact.verifies()) {
            blocks.push_back(std::move(fact));
        }
    }
    for (const auto& [peer, nonce] : lifted) {
        // A lifted block still ended the friendship it named.
        Statement note(
            account_,
            "INSERT OR IGNORE INTO ended_friendships (peer_id, nonce, ended_at) VALUES (?1, ?2, ?3)");
        note.bind(1, peer).bind(2, nonce).bind(3, now_).run();
    }
    std::sort(blocks.begin(), blocks.end(),
              [](const FriendFact& a, const FriendFact& b) { return a.signedAt < b.signedAt; });
    for (const auto& b : blocks) {
        Statement note(
            account_,
            "INSERT OR IGNORE INTO ended_friendships (peer_id, nonce, ended_at) VALUES (?1, ?2, ?3)");
        note.bind(1, b.peer).bind(2, b.nonce).bind(3, now_).run();
        if (const auto it = lifted.find(b.peer); it != lifted.end() && it->second == b.nonce) {
            continue;
        }
        Statement put(account_, "INSERT OR IGNORE INTO own_blocks (blocked_id, since) VALUES (?1, ?2)");
        put.bind(1, b.peer).bind(2, b.signedAt).run();
        Statement bound(account_,
                        "INSERT OR IGNORE INTO own_block_nonces (blocked_id, nonce) VALUES (?1, ?2)");
        bound.bind(1, b.peer).bind(2, b.nonce).run();
    }
}

bool OwnRelationships::endingOnRelay(const std::string& signer, const std::string& to,
                                     const std::string& nonce) {
    const auto end = consents_.find(signer, to, FriendFact::kEnd);
    return end && end->nonce == nonce && end->verifies();
}

void OwnRelationships::recoverSigned(const std::string& peer) {
    const std::string& me = identity_.userId();
    std::set<std::string> known;
    {
        Statement st(account_, "SELECT peer_id FROM own_friendships WHERE ?1 = '' OR peer_id = ?1");
        st.bind(1, peer);
        while (st.step()) {
            known.insert(st.text(0));
        }
    }
    if (!peer.empty() && known.count(peer) != 0) {
        return;
    }
    std::vector<FriendFact> signed_;
    if (peer.empty()) {
        signed_ = consents_.signedBy(me, FriendFact::kConsent);
    } else if (auto one = consents_.find(me, peer, FriendFact::kConsent)) {
        signed_.push_back(std::move(*one));
    }
    // Every record this account ever dropped left its nonce among the ended ones, so a signature of
    // its own with neither is one whose record was lost (or never written here), not an old one.
    struct Found {
        const FriendFact* mine;
        const char* state;  // nullptr: ended by either side
    };
    std::vector<Found> found;
    for (const auto& mine : signed_) {
        if (known.count(mine.peer) != 0 || ended(mine.peer, mine.nonce) || !mine.verifies()) {
            continue;
        }
        if (endingOnRelay(me, mine.peer, mine.nonce) || endingOnRelay(mine.peer, me, mine.nonce)) {
            found.push_back({&mine, nullptr});
            continue;
        }
        const auto theirs = consents_.find(mine.peer, me, FriendFact::kConsent);
        const bool both = theirs && theirs->nonce == mine.nonce && theirs->verifies();
        found.push_back({&mine, both ? kFriend : kAsked});
    }
    if (found.empty()) {
        return;
    }
    // Kept for good: a consent held back until after the restore and put back later is offered too.
    const bool lost = recordsLost();
    bool befriended = false;
    JoinedTransaction tx(account_);
    for (auto [mine, state] : found) {
        if (state == kFriend && lost) {
            state = kOffered;
        } else if (state == kAsked && lost) {
            state = kAskAgain;
        }
        if (!state) {
            Statement note(
                account_,
                "INSERT OR IGNORE INTO ended_friendships (peer_id, nonce, ended_at) VALUES (?1, ?2, ?3)");
            note.bind(1, mine->peer).bind(2, mine->nonce).bind(3, now_).run();
            continue;
        }
        // Kept when another thread wrote a record meanwhile or ended this one.
        if (ended(mine->peer, mine->nonce)) {
            continue;
        }
        Statement put(
            account_,
            "INSERT OR IGNORE INTO own_friendships (peer_id, nonce, state, since) VALUES (?1, ?2, ?3, ?4)");
        put.bind(1, mine->peer).bind(2, mine->nonce).bind(3, state).bind(4, mine->signedAt).run();
        befriended = befriended || state == kFriend;
    }
    tx.commit();
    if (befriended) {
        letIn();
    }
}

void OwnRelationships::letIn() {
    if (const auto& hook = socialHooks().ownRecordsLetIn) {
        hook(account_);
    }
}

std::optional<OwnRelationships::Record> OwnRelationships::record(const std::string& peer) {
    Statement st(account_, "SELECT nonce, state FROM own_friendships WHERE peer_id = ?1");
    st.bind(1, peer);
    if (!st.step()) {
        return std::nullopt;
    }
    return Record{st.text(0), st.text(1)};
}

bool OwnRelationships::ended(const std::string& peer, const std::string& nonce) {
    Statement st(account_, "SELECT 1 FROM ended_friendships WHERE peer_id = ?1 AND nonce = ?2");
    st.bind(1, peer).bind(2, nonce);
    return st.step();
}

void OwnRelationships::endRecord(const std::string& peer, const Record& r) {
    Statement note(account_,
                   "INSERT OR IGNORE INTO ended_friendships (peer_id, nonce, ended_at) VALUES (?1, ?2, ?3)");
    note.bind(1, peer).bind(2, r.nonce).bind(3, now_).run();
    Statement drop(account_, "DELETE FROM own_friendships WHERE peer_id = ?1");
    drop.bind(1, peer).run();
}

Relationships::Status OwnRelationships::status(const std::string& peer) {
    if (blocks(peer)) {
        return Relationships::kBlocked;
    }
    return isFriend(peer) ? Relationships::kFriend : Relationships::kNone;
}

bool OwnRelationships::isFriend(const std::string& peer) {
    refresh(peer);
    const auto r = record(peer);
    return r && r->state == kFriend;
}

bool OwnRelationships::isFriendBy(const std::string& peer, const std::string& nonce) {
    refresh(peer);
    const auto r = record(peer);
    return r && r->state == kFriend && r->nonce == nonce;
}

bool OwnRelationships::blocks(const std::string& peer) {
    Statement st(account_, "SELECT 1 FROM own_blocks WHERE blocked_id = ?1");
    st.bind(1, peer);
    return st.step();
}

void OwnRelationships::ask(const std::string& peer) {
    JoinedTransaction tx(account_);
    auto r = record(peer);
    if (!r || r->state != kAsked) {
        if (r) {
            endRecord(peer, *r);
        }
        r = Record{randomHex(16), kAsked};
        Statement put(account_,
                      "INSERT INTO own_friendships (peer_id, nonce, state, since) VALUES (?1, ?2, ?3, ?4)");
        put.bind(1, peer).bind(2, r->nonce).bind(3, kAsked).bind(4, now_).run();
    }
    consents_.post(identity_, FriendFact::kConsent, peer, r->nonce, now_);
    tx.commit();
}

std::optional<FriendFact> OwnRelationships::standingConsentOf(const std::string& peer) {
    const auto theirs = consents_.find(peer, identity_.userId(), FriendFact::kConsent);
    if (!theirs || ended(peer, theirs->nonce) || !theirs->verifies()) {
        return std::nullopt;
    }
    // A request its sender withdrew, posted again, is not one to accept.
    if (endingOnRelay(peer, identity_.userId(), theirs->nonce)) {
        return std::nullopt;
    }
    return theirs;
}

FriendFact OwnRelationships::acceptable(const std::string& peer) {
    const auto theirs = standingConsentOf(peer);
    if (!theirs) {
        refuse("Friend request not found");
    }
    return *theirs;
}

bool OwnRelationships::askedBy(const std::string& peer) {
    if (blocks(peer)) {
        return false;
    }
    const auto theirs = standingConsentOf(peer);
    // The consent of the friendship that stands already asks for nothing new.
    const auto r = record(peer);
    return theirs && !(r && r->state == kFriend && r->nonce == theirs->nonce);
}

std::vector<std::string> OwnRelationships::offered() {
    refresh();
    Statement st(account_, "SELECT peer_id FROM own_friendships WHERE state = ?1 ORDER BY since, peer_id");
    st.bind(1, kOffered);
    std::vector<std::string> out;
    while (st.step()) {
        if (!blocks(st.text(0))) {
            out.push_back(st.text(0));
        }
    }
    return out;
}

bool OwnRelationships::offers(const std::string& peer) {
    refresh(peer);
    const auto r = record(peer);
    return r && r->state == kOffered && !blocks(peer);
}

bool OwnRelationships::asksAgain(const std::string& peer) {
    refresh(peer);
    const auto r = record(peer);
    return r && r->state == kAskAgain;
}

bool OwnRelationships::signedConsentOf(const std::string& peer) {
    const auto theirs = consents_.find(peer, identity_.userId(), FriendFact::kConsent);
    return theirs && theirs->verifies();
}

bool OwnRelationships::mayBringIntoGroup(const std::string& actor) {
    return !blocks(actor) && isFriend(actor);
}

FriendFact OwnRelationships::accept(const FriendFact& theirs) {
    JoinedTransaction tx(account_);
    if (const auto r = record(theirs.signer); r && r->nonce != theirs.nonce) {
        endRecord(theirs.signer, *r);
    }
    Statement put(account_,
                  "INSERT INTO own_friendships (peer_id, nonce, state, since) VALUES (?1, ?2, ?3, ?4)"
                  " ON CONFLICT(peer_id) DO UPDATE SET state = excluded.state, since = excluded.since");
    put.bind(1, theirs.signer).bind(2, theirs.nonce).bind(3, kFriend).bind(4, now_).run();
    auto mine = consents_.post(identity_, FriendFact::kConsent, theirs.signer, theirs.nonce, now_);
    tx.commit();
    letIn();
    return mine;
}

bool OwnRelationships::applyConsent(const FriendFact& theirs) {
    if (theirs.kind != FriendFact::kConsent || theirs.peer != identity_.userId()) {
        return false;
    }
    JoinedTransaction tx(account_);
    const auto r = record(theirs.signer);
    // Only the nonce this account is waiting on: a consent to anything else, or a second copy, is
    // nothing new.
    if (!r || (r->state != kAsked && r->state != kAskAgain) || r->nonce != theirs.nonce ||
        ended(theirs.signer, theirs.nonce) || !theirs.verifies()) {
        return false;
    }
    // An answer to a request this account no longer stands by is offered, never a friendship.
    const bool befriends = r->state == kAsked;
    Statement put(account_, "UPDATE own_friendships SET state = ?2, since = ?3 WHERE peer_id = ?1");
    put.bind(1, theirs.signer).bind(2, befriends ? kFriend : kOffered).bind(3, now_).run();
    tx.commit();
    if (befriends) {
        letIn();
    }
    return befriends;
}

std::optional<FriendFact> OwnRelationships::end(const std::string& peer) {
    JoinedTransaction tx(account_);
    // Whatever the earlier format left of the pair goes too, so it is never carried over again.
    consents_.dropLegacy(identity_.userId(), peer);
    const auto r = record(peer);
    if (!r) {
        tx.commit();
        return std::nullopt;
    }
    endRecord(peer, *r);
    auto fact = consents_.post(identity_, FriendFact::kEnd, peer, r->nonce, now_);
    tx.commit();
    return fact;
}

bool OwnRelationships::applyEnding(const FriendFact& theirs) {
    if (theirs.kind != FriendFact::kEnd || theirs.peer != identity_.userId()) {
        return false;
    }
    JoinedTransaction tx(account_);
    const auto r = record(theirs.signer);
    if (!r || r->nonce != theirs.nonce || !theirs.verifies()) {
        return false;
    }
    endRecord(theirs.signer, *r);
    tx.commit();
    return true;
}

std::optional<std::string> OwnRelationships::blockNonce(const std::string& peer) {
    Statement st(account_, "SELECT nonce FROM own_block_nonces WHERE blocked_id = ?1");
    st.bind(1, peer);
    return st.step() ? std::optional(st.text(0)) : std::nullopt;
}

void OwnRelationships::block(const std::string& peer) {
    JoinedTransaction tx(account_);
    Statement put(account_, "INSERT OR IGNORE INTO own_blocks (blocked_id, since) VALUES (?1, ?2)");
    put.bind(1, peer).bind(2, now_).run();
    const auto r = record(peer);
    const auto nonce = r ? r->nonce : blockNonce(peer).value_or(randomHex(16));
    if (r) {
        endRecord(peer, *r);
    }
    Statement bound(account_, "INSERT OR REPLACE INTO own_block_nonces (blocked_id, nonce) VALUES (?1, ?2)");
    bound.bind(1, peer).bind(2, nonce).run();
    consents_.post(identity_, FriendFact::kBlock, peer, nonce, now_);
    tx.commit();
}

bool OwnRelationships::unblock(const std::string& peer) {
    JoinedTransaction tx(account_);
    const bool was = blocks(peer);
    const auto nonce = blockNonce(peer);
    Statement drop(account_, "DELETE FROM own_blocks WHERE blocked_id = ?1");
    drop.bind(1, peer).run();
    Statement unbind(account_, "DELETE FROM own_block_nonces WHERE blocked_id = ?1");
    unbind.bind(1, peer).run();
    if (was && nonce) {
        consents_.post(identity_, FriendFact::kUnblock, peer, *nonce, now_);
    }
    tx.commit();
    if (was) {
        letIn();
    }
    return was;
}

std::vector<std::string> OwnRelationships::friends(bool newestFirst) {
    refresh();
    Statement st(account_, newestFirst ? "SELECT peer_id FROM own_friendships WHERE state = 'friend'"
                                         " ORDER BY since DESC, peer_id"
                                       : "SELECT peer_id FROM own_friendships WHERE state = 'friend'"
                                         " ORDER BY since, peer_id");
    std::vector<std::string> out;
    while (st.step()) {
        out.push_back(st.text(0));
    }
    return out;
}

std::vector<std::string> OwnRelationships::blocked() {
    Statement st(account_, "SELECT blocked_id FROM own_blocks ORDER BY rowid");
    std::vector<std::string> out;
    while (st.step()) {
        out.push_back(st.text(0));
    }
    return out;
}

void OwnRelationships::refresh(const std::string& peer) {
    recoverSigned(peer);
    // Read without a transaction: each step that applies a fact checks the record again inside its own.
    std::map<std::string, Record> records;
    {
        Statement st(account_,
                     "SELECT peer_id, nonce, state FROM own_friendships WHERE ?1 = '' OR peer_id = ?1");
        st.bind(1, peer);
        while (st.step()) {
            records.emplace(st.text(0), Record{st.text(1), st.text(2)});
        }
    }
    if (records.empty()) {
        return;
    }
    std::vector<std::string> signers;
    for (const auto& [id, r] : records) {
        signers.push_back(id);
    }
    // Only a fact naming a record's own nonce can change it; the rest is not even verified.
    for (const auto& fact : consents_.addressedTo(identity_.userId(), signers)) {
        const auto it = records.find(fact.signer);
        if (it == records.end() || it->second.nonce != fact.nonce) {
            continue;
        }
        if (fact.kind == FriendFact::kEnd) {
            applyEnding(fact);
        } else if (it->second.state == kAsked || it->second.state == kAskAgain) {
            applyConsent(fact);
        }
    }
}

}  // namespace corvane::core
