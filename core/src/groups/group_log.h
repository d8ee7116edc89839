#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "groups/group_state.h"

namespace corvane::core {

class Account;
class Database;
class Relay;

// One entry of a group's log as the relay holds it.
struct GroupEntry {
    int64_t id = 0;
    std::string serverGroupId;
    std::string senderId;  // empty for the relay's own hints
    int64_t epoch = 0;
    // "message", "system", "recall", "react"; "poll_update" from the relay; empty for a row left
    // unread (over its size or of the wrong shape), which readers pass over.
    std::string kind;
    std::vector<uint8_t> body;
    int64_t createdAt = 0;
};

// What came out of a sealed entry.
struct OpenedEntry {
    nlohmann::json payload;
    std::string signature;    // base64 of the sender's signature
    std::string fingerprint;  // the signature's digest as the details sheet shows it
    int64_t sentAt = 0;       // the sender's signed time of sending
};

// A group's log: the signed changes that make the group (plain, so every member and applicant can
// derive its state; see GroupState), and one row per message, sealed once with XChaCha20-Poly1305
// under the current epoch key and signed inside by its sender. An epoch starts with a signed "rotate"
// change carrying the digest of its key; the key itself is sealed to the verified prekey of every
// member joined then, so a member opens exactly the entries of its own membership. A change of members
// makes the epoch stale: the first member's reader to see it, or the next sender, starts a new one. A reader
// takes a message only from a member at that place of the log, under the epoch the log holds there.
class GroupLog {
public:
    GroupLog(Relay& relay, Account& account, int64_t nowMs);

    struct Posted {
        int64_t id = 0;
        int64_t time = 0;  // the log's time, never earlier than the group's previous entry
    };
    // Appends `payload` from the account. `insideTx` runs inside the append's transaction, after the
    // group's state lets the sender in (membership, an active group and, when `slowModed`, slow mode).
    Posted append(const std::string& serverGroupId, const std::string& kind, nlohmann::json payload,
                  bool slowModed, const std::function<void()>& insideTx = {});
    // Appends an entry that names no sender (an anonymous vote): `build` makes its payload for the
    // state, epoch and time it is written under, which the payload must carry. Only under the current
    // epoch's key: it never starts an epoch, and is refused while the epoch is stale or keyless here.
    using AnonymousBuilder = std::function<nlohmann::json(const GroupState&, int64_t epoch, int64_t sentAt)>;
    Posted appendAnonymous(const std::string& serverGroupId, const std::string& kind,
                           const AnonymousBuilder& build);
    // Starts the next epoch when the account is a member and the current one was sealed without a key
    // for it, or (with `stale`) a change of members made it stale; true when it did. `read` is the
    // state as the account read it, checked again against the log inside the step. Called by the
    // account's reader, never by a vote.
    // A renewal because the current epoch sealed no key to the account comes at most once a spacing.
    bool renewEpoch(const GroupState& read, bool stale);
    static constexpr int64_t kRenewSpacingMs = 10'000;
    // Refused while a change of the owner's or an admin's is missing from the state's chain (see
    // GroupState::gapAt).
    static void requireNoGap(const GroupState& state);
    // Refused when the account may not write a message into the group as `state` holds it now.
    void requireCanSend(const GroupState& state, bool slowModed);
    // Signs and appends a change by the account, inside the caller's relay transaction when it holds
    // one; refused with MethodError (and nothing written) when the log's state does not allow it.
    GroupState change(const std::string& serverGroupId, const std::string& op, nlohmann::json fields);
    // Entries with from < id <= to (to 0: no bound), oldest first; only the changes when `changesOnly`.
    std::vector<GroupEntry> entries(const std::string& serverGroupId, int64_t fromId, int64_t toId, int limit,
                                    bool changesOnly = false);
    // Up to `limit` entries of the kinds that make messages ("message", "system") with
    // from < id < before, newest first.
    std::vector<GroupEntry> messagesBefore(const std::string& serverGroupId, int64_t fromId, int64_t beforeId,
                                           int limit);
    // The change entries among `ids`, by id.
    std::map<int64_t, GroupEntry> changesAt(const std::string& serverGroupId,
                                            const std::vector<int64_t>& ids);
    int64_t lastId(const std::string& serverGroupId);
    // Whether a row of `kind` lies in the log with from < id < before, read or not.
    bool holdsKindBetween(const std::string& serverGroupId, const std::string& kind, int64_t fromId,
                          int64_t beforeId);

    // The state as this account last read the log (through its cursor), kept in its own database.
    GroupState reading(const std::string& serverGroupId);
    void saveReading(const GroupState& state);
    // The state after every change in the log now.
    GroupState head(const std::string& serverGroupId);
    // The state just before the entry `entryId`.
    GroupState stateBefore(const std::string& serverGroupId, int64_t entryId);
    // Takes one entry into a state: a change when it is signed, allowed and dated inside `window`,
    // nothing else; true when the state changed.
    static bool advance(GroupState& state, const GroupEntry& entry, const ReadWindow& window = {});
    // The chain as the log holds it through the entry `toId` (0: the log's end), read from its start
    // by the rule every reader follows, whatever order its rows came in: at each place the change on
    // the way to the owner's furthest change, else the first an owner or admin made there, else the
    // first made there after the change it follows. `chain`, when given, gets the changes taken.
    GroupState derive(const std::string& serverGroupId, int64_t toId,
                      std::vector<GroupChange>* chain = nullptr);
    // How many chains every account in this process has derived so far: what a writer's copies and
    // forks cost is counted in these, not in time.
    static int64_t derivations();
    // A change that does not follow `state` and that `state` cannot pass over: one its owner or an
    // admin signed, other than the one it took last. The chain is derived again then.
    static bool claimsOffChain(const GroupState& state, const GroupChange& change);

    // The latest signed time this device takes now: its clock plus the slack.
    ReadWindow readWindow() const;

    // Keeps that the entry `entryId`, which would otherwise have been taken, was refused at its first
    // reading for a signed time ahead of this device's clock. A change is kept by its digest
    // (`changeDigest`): exactly that signed change stays refused, wherever its row lies, and no
    // other row beside it.
    void keepRefusal(const std::string& serverGroupId, int64_t entryId,
                     const std::optional<std::string>& changeDigest = std::nullopt);
    // True when the entry (the change of `changeDigest`) was refused so: every later reading of this
    // device drops it.
    bool refused(const std::string& serverGroupId, int64_t entryId,
                 const std::optional<std::string>& changeDigest = std::nullopt);

    // Keeps the change the account's reading took at its place, with its signed text (`change.text`)
    // and the entry it was met in, in place of any kept there before.
    void keepTaken(const std::string& serverGroupId, const GroupChange& change);
    // The chain a derivation gave (see derive) is the reading's now: its changes are kept, and when it
    // leaves the kept chain at some place, what was kept past that place goes with it. Past the
    // chain's end the kept changes stay: they are what a cut row took away.
    void keepChain(const std::string& serverGroupId, const std::vector<GroupChange>& chain);
    // True when `change` is a copy of the change the kept chain holds at a place `state` has passed:
    // nothing new, whoever wrote the row, so no reason to read the chain again.
    bool holdsCopy(const GroupState& state, const GroupChange& change);
    // The entry the kept change numbered `seq` stands at (see GroupChange::standsAt); 0 when none is kept.
    int64_t keptStandsAt(const std::string& serverGroupId, int64_t seq);
    // Writes again at the log's end, as signed, each kept change whose entry no longer holds it (cut,
    // moved or rewritten), so that a reading from the start, or one past its old row, meets it;
    // returns how many.
    int writeAgainWhatIsMissing(const std::string& serverGroupId);

    // A change this account made, by the place it signed (its number in the chain).
    struct OwnChange {
        std::string digest;
        std::string op;
        int64_t metId = 0;  // the entry the reading met it in; 0 while not met
    };
    // The account's changes, by number: those the reading has not met yet, and those it met where.
    std::map<int64_t, OwnChange> ownChanges(const std::string& serverGroupId);
    // The own change numbered `seq` as it is kept now, when it is.
    std::optional<OwnChange> ownChange(const std::string& serverGroupId, int64_t seq);
    // The reading met the own change numbered `seq` in the entry `entryId`: it is watched there, in
    // place of the one met before.
    void metOwnChange(const std::string& serverGroupId, int64_t seq, int64_t entryId);
    // The change that holds the place numbered `seq` in the chain the log holds now, read from its
    // start; nothing when no change there is taken.
    std::optional<GroupChange> placeOf(const std::string& serverGroupId, int64_t seq);
    // Done with the own change numbered `seq`.
    void forgetOwnChange(const std::string& serverGroupId, int64_t seq);
    // Writes the own change numbered `seq` again, as it was signed, at the log's end; the entry it
    // now is in, or nothing when its body is not kept.
    std::optional<int64_t> postOwnChangeAgain(const std::string& serverGroupId, int64_t seq);

    // Opens a sealed entry; nothing when the account holds no key of its epoch, it was changed, its
    // signature is not its sender's, or the state at its place does not let the sender write under
    // that epoch. Without a state, the state at its place is derived from the log.
    // Its signed time must lie in `window` (by default: not ahead of this device's clock).
    std::optional<OpenedEntry> open(const GroupEntry& entry);
    std::optional<OpenedEntry> open(const GroupEntry& entry, const GroupState& at);
    std::optional<OpenedEntry> open(const GroupEntry& entry, const GroupState& at, const ReadWindow& window);
    int64_t nowMs() const { return now_; }

private:
    using Key = std::array<uint8_t, 32>;
    // Takes the changes after `state` up to the entry `toId` (0: the log's end) into it, as this
    // device reads them.
    void readChanges(GroupState& state, int64_t toId);
    // The key to write under now, starting the next epoch when the current one is stale.
    Key currentKey(GroupState& state);
    std::optional<OpenedEntry> openAnonymous(const GroupEntry& entry, const GroupState& at);
    // Starts the next epoch for the joined members of `state` (inside the caller's transaction).
    Key rotate(GroupState& state);
    std::optional<Key> epochKey(const GroupState& at, int64_t epoch);
    bool needsEpoch(const GroupState& state, bool stale);
    // The relay's copy of this account's prekey verifies, so every member can seal a key to it.
    bool ownPrekeyVerifies();

    Relay& relay_;
    Account& account_;
    int64_t now_;
    std::map<std::pair<std::string, int64_t>, std::optional<Key>> keys_;
    std::map<std::string, GroupState> derived_;         // the last state stateBefore() reached, per group
    std::map<std::string, std::set<int64_t>> refused_;  // per group, as read from the database once
    // Per group, the digests of the changes refused, as read from the database once.
    std::map<std::string, std::set<std::string>> refusedChanges_;
    // Per group and place, the digest of the change kept there, as read from the database once.
    std::map<std::string, std::map<int64_t, std::string>> kept_;
    std::map<int64_t, std::string>& keptDigests(const std::string& serverGroupId);
};

// The kind of an entry that names no sender: an anonymous vote.
inline constexpr const char* kAnonymousVote = "anon_vote";

// Writes one entry at the end of a group's log in the relay's database, at a time never before the
// group's previous entry, so ordering by time and by id agree.
GroupLog::Posted appendLogEntry(Database& relayDb, int64_t nowMs, const std::string& serverGroupId,
                                const std::string& senderId, int64_t epoch, const std::string& kind,
                                const std::vector<uint8_t>& body);

// The digest of an epoch key as a rotation signs it.
std::string epochKeyHash(const std::array<uint8_t, 32>& key);

}  // namespace corvane::core
