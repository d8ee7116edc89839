#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "groups/group_log.h"
#include "groups/group_rules.h"
#include "groups/group_store.h"
#include "groups/group_system.h"
#include "messaging/message_store.h"

namespace corvane::core {

class Account;
class Context;
class Messenger;
class Relay;

// The open account's side of its groups: brings the local copy (info, members, messages) up to date
// with the relay, reads the group logs past its cursors within its own membership, sends into the log
// and writes the system messages of the steps it takes. Pushes groupLoadFromDB and
// groupMemberLoadFromDB with the local id whenever the local copy changed.
class GroupSync {
public:
    GroupSync(Context& context, std::shared_ptr<Account> account);
    ~GroupSync();

    GroupStore& store() { return store_; }
    GroupRules& rules() { return rules_; }
    GroupLog& log() { return log_; }
    Relay& relay() { return *relay_; }
    Account& account() { return *account_; }
    const std::string& me() const;
    // A user as group screens and system messages name them: the nickname of the profile they
    // signed, never a row someone else wrote, nor this account's remark.
    NamedUser named(const std::string& userId);
    // The published profile as it may be shown (what its owner did not sign blanked).
    nlohmann::json shownUser(const std::string& userId);

    // Whether the group's signed log has the account joined by a change that the account signed
    // itself, that a user its own records count as a friend and do not block signed, or that an admin
    // signed approving the application the account made itself and did not withdraw. Nobody else
    // brings it into a group, whatever the relay's rows or a notice say.
    bool letInByFriend(const std::string& serverGroupId);
    // The account's local copy of the group: the one it holds while the log has the account outside
    // it, or when `letInByFriend` holds (a new one then); nothing otherwise. Every road that reads a
    // group goes through here; only a step the account takes itself (applying to join) makes one
    // otherwise.
    std::optional<LocalGroup> taken(const std::string& serverGroupId);

    // Reads the log past the cursor and brings the whole local copy (info and members, with the names
    // of today's signed profiles) up to date; the local group. "Group not found" for a group the
    // account has not taken (see `taken`).
    LocalGroup refresh(const std::string& serverGroupId);
    // Reads every log entry past its cursor: every change, and the messages of the account's own
    // membership; returns how many, and the state it reached in `reached`. Nothing is read of a group
    // the account holds but `taken` refuses; "Group not found" for one it does not hold.
    size_t catchUp(const std::string& serverGroupId, GroupState* reached = nullptr);
    // The group as the log holds it now; "Group not found" when no signed creation is there.
    GroupState state(const std::string& serverGroupId);
    // `me` as a joined member of an active group by the log's state, or a refusal.
    GroupState requireJoined(const std::string& serverGroupId);
    // One round of the mailbox poller: the times waited for that have passed, and the account's own
    // groups with new log entries; returns when the next time waited for comes, if any.
    std::optional<int64_t> pollRound();
    // Older messages of the current membership before the log entry `beforeId` (0: the newest);
    // returns how many were newly stored.
    int pullBefore(const LocalGroup& group, int64_t beforeId, int limit);

    // Refused when the account may not send into the group now (membership, slow mode).
    void checkCanSend(const std::string& localGroupId);
    // Posts a message payload into the group's log.
    GroupLog::Posted postMessage(const std::string& localGroupId, const std::string& kind,
                                 nlohmann::json payload, bool slowModed,
                                 const std::function<void()>& insideTx = {});
    // Signs a change into the group's log; inside the caller's relay transaction when it holds one.
    GroupState change(const std::string& serverGroupId, const std::string& op,
                      nlohmann::json fields = nlohmann::json::object());

private:
    // What the account's own steps are judged by: the group's signed log and its own friends.
    GroupRules::Judge judge();
    bool ownFriend(const std::string& userId);
    // `letInByFriend` on the state the log gives now; a membership let in is noted, and judged once.
    bool letIn(const std::string& serverGroupId, const GroupState& state);
    // Acts on the times this account waits for that have passed (see GroupStore::Deadline).
    void actOnDeadlines();
    // Writes again what this device's chain took and the log lost (see
    // GroupLog::writeAgainWhatIsMissing), and looks again a minute after; how many it wrote, or
    // kLookGivenUp when another writer held the relay: the round then reads nothing more of the group,
    // and the next one looks again.
    static constexpr int kLookGivenUp = -1;
    int lookForCutChanges(const std::string& serverGroupId);
    // Whether the group's chain has no gap here, once what this device took has been written again.
    bool chainWhole(const std::string& serverGroupId);
    // Signs that the link `linkId` expired, when the account is an owner or admin and its clock is
    // past the expiry.
    void signLinkExpired(const std::string& serverGroupId, const std::string& linkId);
    // What `apply` took from an entry: whether it accepted it (a change allowed, a message that
    // opened and verified), and for a message its signed time and what it counts towards its
    // sender's last send under slow mode (0 when slow mode was off at its place).
    struct Took {
        bool entry = false;
        bool message = false;
        int64_t sentAt = 0;
        int64_t counted = 0;
    };
    // One entry into the state and the store, its signed time checked against `window`; true when
    // the kept state changed.
    bool apply(const LocalGroup& group, GroupState& state, const GroupEntry& entry, bool historical,
               bool* stored, Took* took, const ReadWindow& window);
    // What the live reading took, entry by entry, to hold history read later to it, and each
    // message's count, so that a stretch read again counts as the reading did.
    void noteTaken(const GroupEntry& entry, const Took& took);
    bool wasTaken(const GroupEntry& entry);
    // Entries read in one go into the state and the store, up to one that changes whether the account
    // belongs (it reads on with the other view); returns how many were read.
    size_t applyBatch(const LocalGroup& local, GroupState& state, const std::vector<GroupEntry>& batch,
                      bool joined, const ReadWindow& window);
    // `apply` for a live entry; one that is not readable is dropped (false) and the reading goes on.
    bool applyReadable(const LocalGroup& local, GroupState& state, const GroupEntry& entry,
                       const ReadWindow& window, Took* took = nullptr);
    // The reading met the place of a change: when the account had made another one there, it is told,
    // or, when `outranks` (it is the owner, or an admin and the change met is no admin's), its change
    // is written again.
    void meetPlace(const LocalGroup& group, const GroupChange& accepted, const GroupEntry& entry,
                   bool outranks);
    // The chain the log holds through `entry`, read again from its start, in place of `state`; once a
    // round: false (and `state` unchanged) when the round derived already, which derives once more
    // at its end.
    bool derive(GroupState& state, const GroupEntry& entry);
    void deriveThrough(GroupState& state, int64_t entryId);
    // Reads again the entries after `fromId` through `throughId` that the reading did not take, each
    // against the state the last derived chain holds at its place, with every member's last send
    // as the reading counted it before `fromId` and counting on over every message it passes, taken
    // then or now; what it counts is the live reading `live`'s from then on. How many it took now.
    size_t readAgain(const LocalGroup& local, int64_t fromId, int64_t throughId, GroupState& live);
    // Whether what the round passed is to be read again before the reading goes past `state`: its
    // chain was derived again just there, and is whole.
    bool readAgainNow(const GroupState& state) const;
    // The last own change the reading met must still be where it was met: when its entry now holds
    // anything else, every later reader meets another change there, and the account is told; an
    // owner's or admin's change is written again instead.
    void checkMetPlace(const LocalGroup& group);
    // The system message, to the account alone, that a change it made was not kept.
    void tellNotKept(const LocalGroup& group, int64_t seq, const GroupEntry& entry,
                     const std::string& signature, int64_t signedAt);
    // The system messages of an accepted change, as every member writes them for itself.
    int storeNotes(const LocalGroup& group, const GroupState& after, const GroupChange& change,
                   const GroupEntry& entry, bool historical);
    // Dated by `signedAt`, the time its signer signed (checked by the reader), never by the relay's row.
    void storeMessage(const LocalGroup& group, StoredMessage m, const std::optional<AssetRecord>& asset,
                      const GroupEntry& entry, const std::string& signature, int64_t signedAt,
                      bool historical, bool* stored);
    // The local copy of the group's info (and its members when `members`) from the state.
    void saveLocal(LocalGroup local, const GroupState& state, bool members);
    Messenger& messenger();

    Context& context_;
    std::shared_ptr<Account> account_;
    std::shared_ptr<Relay> relay_;
    GroupRules rules_;
    GroupLog log_;
    GroupStore store_;
    std::unique_ptr<Messenger> messenger_;
    // The account's own changes the reading of the group being caught up has not met yet.
    std::map<int64_t, GroupLog::OwnChange> own_;
    // Whether the round under way derived its chain, and whether a later entry of it asked again.
    bool derivedThisRound_ = false;
    bool rederive_ = false;
    // Where the round's reading met a change that stood before rows it had read, or closed a gap:
    // what it passed from there is read again once the chain is whole (0: nothing).
    int64_t rereadFrom_ = 0;
    // The chain the last derivation gave, and the entry it was derived through.
    std::vector<GroupChange> chain_;
    int64_t derivedThrough_ = 0;
};

}  // namespace corvane::core
