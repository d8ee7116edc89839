#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "groups/group_state.h"
#include "social/relationships.h"

namespace corvane::core {

class Relay;

// Groups as the relay keeps them, and the rules of every step: who may do what in which group. Each
// step runs in one transaction (joining one the caller holds), so neither a client that skips its own
// checks nor two processes racing can break a rule; a refused step throws MethodError with a message
// the user can be shown, and nothing changes then. `me` is always the acting user.
//
// Roles: the owner (one, never removed and never leaving, since ownership cannot be handed on), admins
// and members; a membership row stays after leaving ("left"), removal ("removed") or a ban ("banned").
//
// Every account can write every row of the relay, so an account's own steps are judged by a `Judge`:
// the group as its signed log gives it (members, roles, status, owner, links) and the account's own
// records of its friends. The rows then only follow what was decided. A relay on its own, with no
// judge, goes by its rows.
class GroupRules {
public:
    struct Judge {
        // The group as its signed log gives it now; not `created` when the log holds no creation.
        std::function<GroupState(const std::string& serverGroupId)> signedState;
        // Whether the acting account's own records count `user` a friend it does not block.
        std::function<bool(const std::string& user)> ownFriend;
    };

    static constexpr const char* kJoined = "joined";
    static constexpr const char* kLeft = "left";
    static constexpr const char* kRemoved = "removed";
    static constexpr const char* kBanned = "banned";

    struct Group {
        std::string serverGroupId;
        std::string name;
        std::string description;
        std::string avatar;
        std::string ownerId;
        int64_t slowModeInterval = 0;  // seconds
        std::string status;            // "active" or "disbanded"
        int64_t createTime = 0;
        int64_t memberVersion = 0;  // grows with every join, leave and removal
        int64_t memberCount = 0;    // joined members
    };
    struct Member {
        std::string userId;
        std::string role;  // "owner", "admin" or "member"
        std::string status;
        int64_t joinSeq = 0;
        int64_t joinTime = 0;
        int64_t historyFrom = 0;  // log entries after this id belong to the membership
        int64_t historyTo = 0;    // and up to this one once it ended (0 while joined)
        int64_t lastSendTime = 0;
        bool joined() const { return status == kJoined; }
        bool isAdmin() const { return joined() && (role == "owner" || role == "admin"); }
    };
    struct Link {
        std::string linkId;
        std::string serverGroupId;
        std::string creatorId;
        std::string linkType;  // "open" or "approval"
        int64_t expireAt = 0;  // 0: never
    };
    struct JoinRequest {
        int64_t id = 0;
        std::string serverGroupId;
        std::string requesterId;
        std::string linkId;
        std::string status;  // "pending", "approved", "rejected", "ignored"
        int64_t requestTime = 0;
    };

    static constexpr int64_t kSlowModeIntervals[] = {0, 5, 10, 15, 30, 60, 300, 3600};
    static constexpr int64_t kLinkExpiries[] = {86400, 604800, 2592000, 0};
    static constexpr size_t kMaxNameBytes = 256;
    static constexpr size_t kMaxDescriptionBytes = 2048;
    static constexpr size_t kMaxLinkJsonBytes = 4096;

    GroupRules(Relay& relay, int64_t nowMs, Judge judge = {});

    // A new group owned by `me`, with the invited friends joined at once; returns its id.
    std::string create(const std::string& me, const std::string& name, const std::string& description,
                       const std::string& avatar, const std::vector<std::string>& invited);
    // "Group not found" for an unknown id. Both by the judge's signed state when there is one.
    Group group(const std::string& serverGroupId);
    std::optional<Member> member(const std::string& serverGroupId, const std::string& userId);
    // `me` as a joined member of an active group, or a refusal.
    Member requireJoined(const std::string& serverGroupId, const std::string& me);

    // A friend of a joined member joins at once.
    void invite(const std::string& me, const std::string& serverGroupId, const std::string& invitee);
    void leave(const std::string& me, const std::string& serverGroupId);
    void dismiss(const std::string& me, const std::string& serverGroupId);
    struct InfoChange {
        std::optional<std::string> name;
        std::optional<std::string> description;
        std::optional<std::string> avatar;
    };
    // Returns the change as it is kept: the name trimmed.
    InfoChange updateInfo(const std::string& me, const std::string& serverGroupId, const InfoChange& change);
    void setSlowMode(const std::string& me, const std::string& serverGroupId, int64_t intervalSeconds);
    void setAdmin(const std::string& me, const std::string& serverGroupId, const std::string& target,
                  bool admin);
    // Removes (or bans) the listed users; all are checked before any changes. Returns how many.
    int removeMembers(const std::string& me, const std::string& serverGroupId,
                      const std::vector<std::string>& targets, bool ban);
    void unban(const std::string& me, const std::string& serverGroupId,
               const std::vector<std::string>& targets);

    Link createLink(const std::string& me, const std::string& serverGroupId, const std::string& linkType,
                    int64_t expirySeconds);
    // The link of an invitation JSON text as the group's signed log has it (a relay on its own: as its
    // record has it); refused when the text is not an invitation, or the link expired, its creator is
    // no longer owner or admin, or the group is gone.
    Link liveLink(const std::string& linkJson);

    struct Applied {
        bool joined = false;    // an open link: `me` is a member now
        int64_t requestId = 0;  // an approval link: the pending request
        Link link;
    };
    Applied apply(const std::string& me, const std::string& linkJson);
    std::vector<JoinRequest> pendingRequests(const std::string& me, const std::string& serverGroupId);
    int64_t pendingCount(const std::string& serverGroupId);
    // Each returns the request as it was before the step.
    JoinRequest approve(const std::string& me, const std::string& serverGroupId, int64_t requestId);
    JoinRequest reject(const std::string& me, const std::string& serverGroupId, int64_t requestId);
    // Not told to the requester; the role is checked in the request's own group.
    JoinRequest ignore(const std::string& me, int64_t requestId);
    // `me` withdraws its pending request, or forgets a settled one; true when a request was waiting.
    bool withdraw(const std::string& me, const std::string& serverGroupId);
    // `me`'s requests, newest first, without those it forgot.
    std::vector<JoinRequest> myRequests(const std::string& me);

    // Slow mode for plain members, by the relay's clock; called inside the send's own transaction.
    void checkSend(const Member& sender, const Group& group, bool slowModed);
    void noteSent(const std::string& serverGroupId, const std::string& me);

    // Memberships: joined members (owner, admins, then join order), or those with one status.
    std::vector<Member> members(const std::string& serverGroupId, const std::string& status = kJoined);
    // Every group `user` has a row in, with that row.
    std::vector<std::pair<std::string, Member>> membershipsOf(const std::string& user);

    Relationships& relationships() { return relationships_; }

private:
    // The judge's signed state of the group, read once for as long as its log does not grow.
    const GroupState& signedState(const std::string& serverGroupId);
    bool mayInvite(const std::string& me, const std::string& user);
    Group requireActive(const std::string& serverGroupId);
    Member requireAdmin(const std::string& serverGroupId, const std::string& me);
    Member requireOwner(const std::string& serverGroupId, const std::string& me);
    // Adds or re-adds a joined member; a banned user is refused.
    void join(const std::string& serverGroupId, const std::string& user, const std::string& role);
    void endMembership(const std::string& serverGroupId, const std::string& user, const std::string& status);
    void bumpMembers(const std::string& serverGroupId);
    std::optional<JoinRequest> request(int64_t requestId);
    JoinRequest settle(const std::string& me, const std::string& serverGroupId, int64_t requestId,
                       const std::string& status);

    Relay& relay_;
    Relationships relationships_;
    int64_t now_;
    Judge judge_;
    std::optional<std::pair<int64_t, GroupState>> judged_;  // the log's last id, the state it gave
};

// The invitation link of a link record's JSON: "corvane://join?p=" and the base64url of the JSON.
std::string invitationLinkText(const nlohmann::json& invitation);
// The user-visible texts of a group name and description: trimmed, within their byte budgets.
std::string checkedGroupName(const std::string& name);

}  // namespace corvane::core
