#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "system/signed_time.h"

namespace corvane::core {

struct GroupEntry;
class Identity;

// A group as every member derives it from the signed changes in its log. Whoever can write the relay
// can write any row there, so nothing about a group is believed unless it follows from a change
// signed by someone the earlier changes entitle to make it: the creator owns the group from its signed
// creation on. Each change names the previous accepted one (its sequence number and digest), so a
// change can be neither replayed nor moved; one that fails is dropped with all that builds on it.
struct GroupState {
    struct Member {
        std::string role;    // "owner", "admin" or "member"
        std::string status;  // "joined", "left", "removed" or "banned"
        int64_t joinSeq = 0;
        int64_t joinedAt = 0;    // the entry the change that let the member in stands at
        int64_t endedAt = 0;     // the entry the change that ended it stands at (0 while joined)
        int64_t joinTime = 0;    // the signed time of that change
        int64_t lastSentAt = 0;  // the signed time of the member's last accepted message
        // The row this reading took that change from: for a change written again, a later one than
        // its place, and another on each reader.
        int64_t joinedRow = 0;
        bool joined() const { return status == "joined"; }
        bool admin() const { return joined() && (role == "owner" || role == "admin"); }
    };
    struct Link {
        std::string creatorId;
        std::string type;      // "open" or "approval"
        int64_t expireAt = 0;  // 0: never
    };

    std::string serverGroupId;
    bool created = false;
    std::string name;
    std::string description;
    std::string avatar;
    std::string ownerId;
    std::string status = "active";  // or "disbanded"
    int64_t slowModeInterval = 0;   // seconds
    int64_t createTime = 0;
    std::map<std::string, Member> members;
    std::map<std::string, Link> links;
    int64_t joinCounter = 0;
    // The epoch messages are sealed under, and the digest of its key as its maker signed it. A change
    // of members makes it stale: no message is taken under it until a member starts the next one.
    int64_t epoch = 0;
    std::string epochKeyHash;
    std::string epochMaker;  // who signed the current epoch's rotation
    bool rotationNeeded = true;
    // Where the chain stands: the last accepted change and the last log entry read.
    int64_t seq = -1;
    std::string head;
    int64_t time = 0;
    int64_t throughId = 0;
    // The log id of an owner's or admin's change that claims a place past this reader's chain, or
    // builds on another change than the one it took there (0: none): a change of theirs is missing
    // here (a row deleted or taken by another). Until it is read, the reader seals no key and writes
    // nothing into the group; reading it clears this.
    int64_t gapAt = 0;

    const Member* member(const std::string& userId) const;
    bool joined(const std::string& userId) const;
    bool admin(const std::string& userId) const;
    int64_t joinedCount() const;
    // Members of one status: owner, admins, then join order.
    std::vector<std::pair<std::string, Member>> membersWith(const std::string& status) const;
    std::vector<std::pair<std::string, Member>> joinedMembers() const { return membersWith("joined"); }
    // The ids of the joined members in id order: the ring of an anonymous vote.
    std::vector<std::string> joinedIds() const;

    nlohmann::json toJson() const;
    static GroupState fromJson(const nlohmann::json& j);
};

// One signed change as read from the log.
struct GroupChange {
    int64_t logId = 0;
    // The entry the change stands at in the log's order: its own, or for a change a device wrote
    // again, the one where that device's chain first took it (the "at" its row names, before its own).
    int64_t standsAt = 0;
    std::string actor;
    std::string op;
    int64_t seq = 0;
    std::string prev;
    int64_t time = 0;
    std::string digest;     // of the signed text: what the next change names as "prev"
    std::string signature;  // the actor's, base64
    nlohmann::json body;
    std::vector<uint8_t> text;  // the entry's body as signed, to write it again (set by the chain's readers)
};

// The change of a log entry of kind "change": its signature by the actor it names, for this group.
// Nothing when it is not one; the relay's sender column is never believed.
std::optional<GroupChange> readGroupChange(const GroupEntry& entry);

// The digest a change entry's signed text has, its signature unchecked: enough to tell whether the
// entry still holds a change this account signed itself, whose digest it kept.
std::optional<std::string> changeDigestOf(const GroupEntry& entry);

// The entry a change entry stands at (see GroupChange::standsAt), its signature unchecked.
int64_t changeStandsAt(const GroupEntry& entry);

// The body of a change entry by `actor`, following the state's head.
std::vector<uint8_t> signGroupChange(const Identity& actor, const GroupState& state, const std::string& op,
                                     nlohmann::json fields, int64_t timeMs);

// Applies a change when the actor may make it: "" then, or the refusal (the state is unchanged). The
// refusals are the texts a user is shown. Its place in the chain, its signature
// and its actor's right are what every reader of the log sees alike; its signed time may not go back
// before the change it follows (link expiry is judged on it), and must lie in `window`, this reader's
// clock: `datedAhead` says when that alone refused a change that would otherwise have been taken.
std::string applyGroupChange(GroupState& state, const GroupChange& change, const ReadWindow& window = {},
                             bool* datedAhead = nullptr);

}  // namespace corvane::core
