#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane::core {

class Database;

// One group as the account keeps it. The local id names the group on this device (it is the chat id
// of the group's conversation); the server id names it at the relay.
struct LocalGroup {
    std::string localId;
    std::string serverId;
    std::string name;
    std::string description;
    std::string avatar;
    std::string ownerId;
    int64_t memberCount = 0;
    std::string status;  // "active" or "disbanded"
    int64_t slowModeInterval = 0;
    int64_t createTime = 0;
    std::string myRole = "member";
    std::string myStatus;   // "joined", "left", "removed", "banned", or empty when never a member
    int64_t logCursor = 0;  // the last log entry read

    // The `GroupInfo` record.
    nlohmann::json infoJson() const;
    // The `GroupSimpleInfo` record.
    nlohmann::json simpleJson() const;
};

struct LocalMember {
    std::string userId;
    std::string role;
    std::string status;
    int64_t joinSeq = 0;
    std::string nickname;
    std::string avatarUrl;
};

// The account's groups and their members in the account database; every read here is local.
class GroupStore {
public:
    explicit GroupStore(Database& accountDb);

    std::optional<LocalGroup> byLocalId(const std::string& localId);
    std::optional<LocalGroup> byServerId(const std::string& serverId);
    // The local group of a server id, made when missing. Only for a group the account takes (see
    // GroupSync::taken) or one it applies to itself.
    LocalGroup ensure(const std::string& serverId);
    // "Group not found" when the account has no such group.
    LocalGroup require(const std::string& localId);
    std::vector<LocalGroup> all();
    // The groups the account is a member of, as `GroupSimpleInfo` records, by name.
    nlohmann::json joinedGroups();

    // Stores what the relay says of the group (not the cursor); true when anything changed.
    bool saveInfo(const LocalGroup& group);
    // Replaces the member rows; true when anything changed.
    bool saveMembers(const std::string& localId, const std::vector<LocalMember>& members);
    void advanceCursor(const std::string& localId, int64_t entryId);

    // Joined members as `GroupMemberSimpleInfo`: owner, admins, then join order; `query` matches the
    // nickname or the user id, ASCII case ignored.
    nlohmann::json membersPage(const std::string& localId, int64_t offset, int64_t limit,
                               const std::string& query);
    std::vector<LocalMember> members(const std::string& localId, const std::string& status);
    static nlohmann::json memberJson(const LocalMember& m);

    // A time this account waits for in a group: `kind` says what passes then ("link": the expiry of
    // the link `ref`; "poll": the close of the poll `ref`, its sender and id; "renew": a renewal put
    // off), and the round after it acts on it once.
    struct Deadline {
        std::string serverGroupId;
        std::string kind;
        std::string ref;
        int64_t dueAt = 0;
    };
    void watchDeadline(const Deadline& deadline);
    // Those passed at `nowMs`, soonest first, at most `limit`.
    std::vector<Deadline> dueDeadlines(int64_t nowMs, int limit);
    // Done with `deadline`, unless it was moved meanwhile.
    void dropDeadline(const Deadline& deadline);
    // The soonest time waited for, if any.
    std::optional<int64_t> nextDeadline();
    // A group a relay row points at that the account was not let into, its log ending at `lastId`
    // then: true while the log still ends there.
    bool notTakenAt(const std::string& serverGroupId, int64_t lastId);
    // Every group noted as not taken is judged again at its next reading, its log grown or not.
    void forgetNotTaken();
    // When each group's log was last looked at for a change of its chain whose row was cut.
    std::map<std::string, int64_t> lookedAtChains();
    void noteLookedAtChain(const std::string& serverGroupId, int64_t atMs);
    void noteNotTaken(const std::string& serverGroupId, int64_t lastId);

    // How the account comes into a group: the application it made itself and has not withdrawn, and
    // the membership already let in (see GroupSync::letInByFriend).
    struct Admission {
        int64_t appliedAfter = -1;  // the log's last entry when it applied; -1: no application
        int64_t admittedAt = 0;     // the log entry of the change that let the current membership in
        int64_t judgedThrough = 0;  // the last change the group was judged taken at (0: not yet)
    };
    Admission admission(const std::string& serverId);
    void noteApplication(const std::string& serverId, int64_t afterEntry);
    void dropApplication(const std::string& serverId);
    // Being let in ends the application.
    void admit(const std::string& serverId, int64_t entryId);
    void judged(const std::string& serverId, int64_t throughId);

    // The signed time of this account's last message into the group, as its own device noted it.
    int64_t lastSent(const std::string& serverId);
    void noteSent(const std::string& serverId, int64_t sentAt);

private:
    Database& db_;
};

}  // namespace corvane::core
