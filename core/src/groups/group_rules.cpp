/*
 * Decides and records each step of a group's life on the relay: a step checks the actor against
 * the group's current state, then writes the rows of groups, group_members, group_join_requests or
 * group_links inside a JoinedTransaction. When the judge supplies signedState, group, member and
 * liveLink read that state from the group's signed log, cached by the log's last id; otherwise
 * they read the relay's rows. Memberships move only through join and endMembership, which number
 * joins, record the stretch of the log each membership may see and bump member_version. Refusals
 * throw through refuse and badInput, leaving the transaction uncommitted.
 */
#include "groups/group_rules.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "crypto/base64.h"
#include "crypto/peer_json.h"
#include "crypto/random_text.h"
#include "groups/group_schema.h"
#include "relay/relay.h"
#include "relay/relay_limits.h"
#include "store/joined_transaction.h"
#include "system/reply.h"

namespace corvane::core {

namespace {

// Strips only spaces, tabs, CR and LF from both ends; "  ab \n" becomes "ab", and a string of only
// these characters becomes empty.
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return {};
    }
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The column order here must match the indices readMember reads.
constexpr const char* kMemberColumns =
    "user_id, role, status, join_seq, join_time, history_from, history_to, last_send_time";

// `first` shifts every index, so membershipsOf can put server_group_id at column 0 and read the
// member from column 1.
GroupRules::Member readMember(const Statement& st, int first = 0) {
    return {st.text(first),        st.text(first + 1),    st.text(first + 2),    st.integer(first + 3),
            st.integer(first + 4), st.integer(first + 5), st.integer(first + 6), st.integer(first + 7)};
}

// The positions follow kRequestColumns: id, group, requester, link, status, time.
GroupRules::JoinRequest readRequest(const Statement& st) {
    return {st.integer(0), st.text(1), st.text(2), st.text(3), st.text(4), st.integer(5)};
}

constexpr const char* kRequestColumns = "id, server_group_id, requester_id, link_id, status, request_time";

// COALESCE makes a group with no log entries give 0 instead of NULL.
int64_t lastLogId(Database& db, const std::string& serverGroupId) {
    Statement st(db, "SELECT COALESCE(MAX(id), 0) FROM group_log WHERE " CORVANE_LOG_GROUP_KEY " = ?1");
    st.bind(1, serverGroupId);
    st.step();
    return st.integer(0);
}

}  // namespace

// The byte limit applies to the trimmed text, so surrounding whitespace never counts toward it; an
// all-blank name is refused as empty.
std::string checkedGroupName(const std::string& name) {
    auto t = trimmed(name);
    if (t.empty()) {
        badInput("The group name is empty");
    }
    if (t.size() > GroupRules::kMaxNameBytes) {
        badInput("The group name is too long");
    }
    return t;
}

// Turns the base64 of the invitation's JSON into its URL-safe form without padding: an encoding
// "ab+/==" becomes "ab-_".
std::string invitationLinkText(const nlohmann::json& invitation) {
    const std::string text = invitation.dump();
    auto b64 = base64Encode({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    for (auto& c : b64) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    while (!b64.empty() && b64.back() == '=') {
        b64.pop_back();
    }
    return "corvane://join?p=" + b64;
}

// The schema is ensured when the rules are built, so every method can assume its tables exist;
// `now_` is fixed here, so every time this instance writes or compares is this one value.
GroupRules::GroupRules(Relay& relay, int64_t nowMs, Judge judge)
    : relay_(relay), relationships_(relay.database()), now_(nowMs), judge_(std::move(judge)) {
    ensureGroupRelaySchema(relay.database());
}

const GroupState& GroupRules::signedState(const std::string& serverGroupId) {
    // A step reads the group once and every target against it; a change signed since is read again.
    const int64_t last = lastLogId(relay_.database(), serverGroupId);
    // Only one group is cached: a different group, or any entry added to this group's log since,
    // makes the judge compute the state again.
    if (!judged_ || judged_->first != last || judged_->second.serverGroupId != serverGroupId) {
        // The returned reference points into this cache and stays valid only until the next call
        // that re-judges.
        judged_.emplace(last, judge_.signedState(serverGroupId));
    }
    return judged_->second;
}

bool GroupRules::mayInvite(const std::string& me, const std::string& user) {
    // The account's own records first, so that no row deleted or written shuts a friend out. The
    // rows can only widen what the inviter's own core tries: whether an invitation counts is the
    // invitee's to judge, by its own records (GroupSync::letInByFriend).
    if (judge_.ownFriend && judge_.ownFriend(user)) {
        return true;
    }
    // Without the account's own friend record, it falls back to the relay's rows: the two must be
    // friends and neither may have blocked the other.
    return relationships_.isFriend(me, user) && !relationships_.blockedEitherWay(me, user);
}

GroupRules::Group GroupRules::group(const std::string& serverGroupId) {
    if (judge_.signedState) {
        const auto& s = signedState(serverGroupId);
        // An empty id, or a log whose state shows no creation, counts as not found.
        if (serverGroupId.empty() || !s.created) {
            refuse("Group not found");
        }
        // The signed state carries no member version, so 0 is given in its place.
        return {serverGroupId,      s.name,   s.description, s.avatar, s.ownerId,
                s.slowModeInterval, s.status, s.createTime,  0,        s.joinedCount()};
    }
    Statement st(relay_.database(),
                 "SELECT server_group_id, name, description, avatar, owner_id, slow_mode_interval, status,"
                 " create_time, member_version, (SELECT count(*) FROM group_members m WHERE"
                 " m.server_group_id = g.server_group_id AND m.status = 'joined')"
                 " FROM groups g WHERE server_group_id = ?1");
    st.bind(1, serverGroupId);
    // An empty id is refused before the statement is stepped.
    if (serverGroupId.empty() || !st.step()) {
        refuse("Group not found");
    }
    return {st.text(0),    st.text(1), st.text(2),    st.text(3),    st.text(4),
            st.integer(5), st.text(6), st.integer(7), st.integer(8), st.integer(9)};
}

std::optional<GroupRules::Member> GroupRules::member(const std::string& serverGroupId,
                                                     const std::string& userId) {
    if (judge_.signedState) {
        const auto* m = signedState(serverGroupId).member(userId);
        if (!m) {
            return std::nullopt;
        }
        // Fields are filled by position, so the signed joinedAt and endedAt land where readMember
        // puts history_from and history_to, and lastSentAt where it puts the last send time.
        return Member{userId,      m->role,     m->status,  m->joinSeq,
                      m->joinTime, m->joinedAt, m->endedAt, m->lastSentAt};
    }
    Statement st(relay_.database(), std::string("SELECT ") + kMemberColumns +
                                        " FROM group_members WHERE server_group_id = ?1 AND user_id = ?2");
    st.bind(1, serverGroupId).bind(2, userId);
    if (!st.step()) {
        return std::nullopt;
    }
    return readMember(st);
}

// A disbanded group fails here, and so fails every check built on it.
GroupRules::Group GroupRules::requireActive(const std::string& serverGroupId) {
    auto g = group(serverGroupId);
    if (g.status != "active") {
        refuse("This group has been disbanded");
    }
    return g;
}

// Checks in order: the group is active, then the user has a joined membership.
GroupRules::Member GroupRules::requireJoined(const std::string& serverGroupId, const std::string& me) {
    requireActive(serverGroupId);
    const auto m = member(serverGroupId, me);
    if (!m || !m->joined()) {
        refuse("You are not a member of this group");
    }
    return *m;
}

// Whether the role counts as admin is up to isAdmin; the refusal message names owners and admins.
GroupRules::Member GroupRules::requireAdmin(const std::string& serverGroupId, const std::string& me) {
    const auto m = requireJoined(serverGroupId, me);
    if (!m.isAdmin()) {
        refuse("Only the group owner or an admin can do this");
    }
    return m;
}

GroupRules::Member GroupRules::requireOwner(const std::string& serverGroupId, const std::string& me) {
    const auto m = requireJoined(serverGroupId, me);
    if (m.role != "owner") {
        refuse("Only the group owner can do this");
    }
    return m;
}

// Every membership change ends here, so member_version rises once for each join or ended
// membership.
void GroupRules::bumpMembers(const std::string& serverGroupId) {
    Statement st(relay_.database(),
                 "UPDATE groups SET member_version = member_version + 1 WHERE server_group_id = ?1");
    st.bind(1, serverGroupId).run();
}

// A banned user or an already joined member is refused; a user who left or was removed is joined
// again through the upsert below with a fresh join_seq.
void GroupRules::join(const std::string& serverGroupId, const std::string& user, const std::string& role) {
    auto& db = relay_.database();
    const auto existing = member(serverGroupId, user);
    if (existing && existing->status == kBanned) {
        refuse("This user is banned from the group");
    }
    if (existing && existing->joined()) {
        refuse("Already a member of this group");
    }
    // The counter is raised and read in one statement: a group whose join_counter is 4 gives this
    // member join_seq 5, so join order never repeats within a group.
    Statement seq(db,
                  "UPDATE groups SET join_counter = join_counter + 1 WHERE server_group_id = ?1"
                  " RETURNING join_counter");
    seq.bind(1, serverGroupId);
    seq.step();
    const int64_t joinSeq = seq.integer(0);
    seq.reset();
    // A member sees the log from its joining on: earlier entries belong to other memberships.
    Statement st(db,
                 "INSERT INTO group_members (server_group_id, user_id, role, status, join_seq, join_time,"
                 " history_from, history_to, last_send_time) VALUES (?1, ?2, ?3, 'joined', ?4, ?5, ?6, 0, 0)"
                 " ON CONFLICT(server_group_id, user_id) DO UPDATE SET role = excluded.role,"
                 " status = 'joined', join_seq = excluded.join_seq, join_time = excluded.join_time,"
                 " history_from = excluded.history_from, history_to = 0");
    // history_from is the log's last id at joining and history_to goes back to 0. On rejoin the
    // update leaves last_send_time as it was, so an earlier send still counts toward slow mode.
    st.bind(1, serverGroupId)
        .bind(2, user)
        .bind(3, role)
        .bind(4, joinSeq)
        .bind(5, now_)
        .bind(6, lastLogId(db, serverGroupId))
        .run();
    bumpMembers(serverGroupId);
}

// The role always falls back to member. history_to is set only while the user is still joined, so
// banning someone who already left keeps the end of their earlier membership.
void GroupRules::endMembership(const std::string& serverGroupId, const std::string& user,
                               const std::string& status) {
    auto& db = relay_.database();
    Statement st(db,
                 "UPDATE group_members SET status = ?3, role = 'member',"
                 " history_to = CASE WHEN status = 'joined' THEN ?4 ELSE history_to END"
                 " WHERE server_group_id = ?1 AND user_id = ?2");
    st.bind(1, serverGroupId).bind(2, user).bind(3, status).bind(4, lastLogId(db, serverGroupId)).run();
    bumpMembers(serverGroupId);
}

// Name, description and avatar are checked before any transaction is opened.
std::string GroupRules::create(const std::string& me, const std::string& name, const std::string& description,
                               const std::string& avatar, const std::vector<std::string>& invited) {
    const auto checkedName = checkedGroupName(name);
    if (description.size() > kMaxDescriptionBytes) {
        badInput("The description is too long");
    }
    if (static_cast<int64_t>(avatar.size()) > relay_limits::kAvatarAddress) {
        badInput("The avatar address is too long");
    }
    // The set drops duplicate invitees and orders them by id.
    const std::set<std::string> unique(invited.begin(), invited.end());
    auto& db = relay_.database();
    JoinedTransaction tx(db);
    // Every invitee is checked before any row is written, so one invitee who is not a friend
    // refuses the whole group.
    for (const auto& user : unique) {
        if (user == me) {
            continue;
        }
        if (!mayInvite(me, user)) {
            refuse("You can only invite your friends");
        }
    }
    const auto id = randomHex(16);
    Statement st(db,
                 "INSERT INTO groups (server_group_id, name, description, avatar, owner_id, create_time)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    st.bind(1, id).bind(2, checkedName).bind(3, description).bind(4, avatar).bind(5, me).bind(6, now_).run();
    // The owner joins before the invitees, so its join_seq is lower than any of theirs; the
    // invitees follow in the set's order.
    join(id, me, "owner");
    for (const auto& user : unique) {
        if (user != me) {
            join(id, user, "member");
        }
    }
    tx.commit();
    return id;
}

// The order of checks decides which refusal is seen: the actor's membership, then self-invitation,
// then whether the user exists, then friendship; join adds its own ban and already-member
// refusals.
void GroupRules::invite(const std::string& me, const std::string& serverGroupId, const std::string& invitee) {
    JoinedTransaction tx(relay_.database());
    requireJoined(serverGroupId, me);
    if (invitee == me) {
        refuse("You cannot do this to yourself");
    }
    if (!relay_.findUser(invitee)) {
        refuse("User not found");
    }
    if (!mayInvite(me, invitee)) {
        refuse("You can only invite your friends");
    }
    join(serverGroupId, invitee, "member");
    tx.commit();
}

void GroupRules::leave(const std::string& me, const std::string& serverGroupId) {
    JoinedTransaction tx(relay_.database());
    const auto m = requireJoined(serverGroupId, me);
    // An owner is refused here; dismiss is the way out of the group for an owner.
    if (m.role == "owner") {
        refuse("The group owner cannot leave the group");
    }
    endMembership(serverGroupId, me, kLeft);
    tx.commit();
}

void GroupRules::dismiss(const std::string& me, const std::string& serverGroupId) {
    JoinedTransaction tx(relay_.database());
    // Administrators too: they cannot leave, so disbanding is their way out.
    requireAdmin(serverGroupId, me);
    // Only the group's status changes; the member rows stay as they were.
    Statement st(relay_.database(), "UPDATE groups SET status = 'disbanded' WHERE server_group_id = ?1");
    st.bind(1, serverGroupId).run();
    tx.commit();
}

// All checks run before the transaction; a change that names no field is refused as "Nothing to
// change".
GroupRules::InfoChange GroupRules::updateInfo(const std::string& me, const std::string& serverGroupId,
                                              const InfoChange& change) {
    std::optional<std::string> name;
    if (change.name) {
        name = checkedGroupName(*change.name);
    }
    if (change.description && change.description->size() > kMaxDescriptionBytes) {
        badInput("The description is too long");
    }
    if (change.avatar && static_cast<int64_t>(change.avatar->size()) > relay_limits::kAvatarAddress) {
        badInput("The avatar address is too long");
    }
    if (!name && !change.description && !change.avatar) {
        badInput("Nothing to change");
    }
    auto& db = relay_.database();
    JoinedTransaction tx(db);
    requireOwner(serverGroupId, me);
    // A NULL parameter keeps the column through COALESCE: a change that gives only a description
    // binds NULL for name and avatar and leaves both as they were.
    Statement st(db,
                 "UPDATE groups SET name = COALESCE(?2, name), description = COALESCE(?3, description),"
                 " avatar = COALESCE(?4, avatar) WHERE server_group_id = ?1");
    st.bind(1, serverGroupId);
    name ? st.bind(2, *name) : st.bindNull(2);
    change.description ? st.bind(3, *change.description) : st.bindNull(3);
    change.avatar ? st.bind(4, *change.avatar) : st.bindNull(4);
    st.run();
    tx.commit();
    // The returned name is the trimmed one, which the caller signs into the log.
    return {name, change.description, change.avatar};
}

void GroupRules::setSlowMode(const std::string& me, const std::string& serverGroupId,
                             int64_t intervalSeconds) {
    // Only an interval listed in kSlowModeIntervals is accepted.
    if (std::find(std::begin(kSlowModeIntervals), std::end(kSlowModeIntervals), intervalSeconds) ==
        std::end(kSlowModeIntervals)) {
        badInput("This slow mode interval is not offered");
    }
    JoinedTransaction tx(relay_.database());
    // Only the owner may change slow mode; admins are refused.
    requireOwner(serverGroupId, me);
    Statement st(relay_.database(), "UPDATE groups SET slow_mode_interval = ?2 WHERE server_group_id = ?1");
    st.bind(1, serverGroupId).bind(2, intervalSeconds).run();
    tx.commit();
}

void GroupRules::setAdmin(const std::string& me, const std::string& serverGroupId, const std::string& target,
                          bool admin) {
    JoinedTransaction tx(relay_.database());
    requireOwner(serverGroupId, me);
    if (target == me) {
        refuse("You cannot do this to yourself");
    }
    const auto m = member(serverGroupId, target);
    if (!m || !m->joined()) {
        refuse("This user is not a member of the group");
    }
    // A change that would do nothing is refused: promoting an admin, or revoking someone who is
    // not one.
    if (admin == (m->role == "admin")) {
        refuse(admin ? "This member is already an admin" : "This member is not an admin");
    }
    Statement st(relay_.database(),
                 "UPDATE group_members SET role = ?3 WHERE server_group_id = ?1 AND user_id = ?2");
    st.bind(1, serverGroupId).bind(2, target).bind(3, admin ? "admin" : "member").run();
    tx.commit();
}

int GroupRules::removeMembers(const std::string& me, const std::string& serverGroupId,
                              const std::vector<std::string>& targets, bool ban) {
    if (targets.empty()) {
        badInput("No members were chosen");
    }
    // Duplicate targets collapse to one.
    const std::set<std::string> unique(targets.begin(), targets.end());
    JoinedTransaction tx(relay_.database());
    const auto actor = requireAdmin(serverGroupId, me);
    // Each target is checked before any row is written, so one invalid target refuses the whole
    // removal.
    std::vector<std::pair<std::string, bool>> plan;  // user, was joined
    for (const auto& target : unique) {
        if (target == me) {
            refuse("You cannot do this to yourself");
        }
        const auto m = member(serverGroupId, target);
        if (m && m->role == "owner") {
            refuse("The group owner cannot be removed");
        }
        // A joined admin can be removed only by the owner.
        if (m && m->joined() && m->role == "admin" && actor.role != "owner") {
            refuse("Only the group owner can remove an admin");
        }
        // A ban also reaches someone who already left; removal only a member.
        if (!m || (!m->joined() && !ban) || m->status == kBanned) {
            refuse("This user is not a member of the group");
        }
        // Reaching here means the row exists and is not banned: either joined, or ended with a ban
        // requested.
        plan.emplace_back(target, m->joined());
    }
    for (const auto& [target, wasJoined] : plan) {
        if (wasJoined) {
            // A joined member's membership ends, closing its history at the log's last id.
            endMembership(serverGroupId, target, ban ? kBanned : kRemoved);
        } else {
            // A user who already left gets only the banned status; the end of the earlier
            // membership stays.
            Statement st(
                relay_.database(),
                "UPDATE group_members SET status = 'banned' WHERE server_group_id = ?1 AND user_id = ?2");
            st.bind(1, serverGroupId).bind(2, target).run();
        }
    }
    // A banned user's waiting request ends with the ban.
    if (ban) {
        for (const auto& [target, wasJoined] : plan) {
            Statement st(relay_.database(),
                         "UPDATE group_join_requests SET status = 'rejected', update_time = ?3"
                         " WHERE server_group_id = ?1 AND requester_id = ?2 AND status = 'pending'");
            st.bind(1, serverGroupId).bind(2, target).bind(3, now_).run();
        }
    }
    tx.commit();
    // The count is the number of distinct targets, each of which was acted on.
    return static_cast<int>(plan.size());
}

void GroupRules::unban(const std::string& me, const std::string& serverGroupId,
                       const std::vector<std::string>& targets) {
    if (targets.empty()) {
        badInput("No members were chosen");
    }
    JoinedTransaction tx(relay_.database());
    requireOwner(serverGroupId, me);
    // Every target is checked before any is changed, so one target that is not banned refuses all.
    for (const auto& target : targets) {
        const auto m = member(serverGroupId, target);
        if (!m || m->status != kBanned) {
            refuse("This user is not banned");
        }
    }
    for (const auto& target : targets) {
        // An unbanned user becomes 'removed', which join no longer refuses, so they can be invited
        // or apply again.
        Statement st(
            relay_.database(),
            "UPDATE group_members SET status = 'removed' WHERE server_group_id = ?1 AND user_id = ?2");
        st.bind(1, serverGroupId).bind(2, target).run();
    }
    tx.commit();
}

GroupRules::Link GroupRules::createLink(const std::string& me, const std::string& serverGroupId,
                                        const std::string& linkType, int64_t expirySeconds) {
    if (linkType != "open" && linkType != "approval") {
        badInput("\"link_type\" must be \"open\" or \"approval\"");
    }
    if (std::find(std::begin(kLinkExpiries), std::end(kLinkExpiries), expirySeconds) ==
        std::end(kLinkExpiries)) {
        badInput("This expiry is not offered");
    }
    JoinedTransaction tx(relay_.database());
    requireAdmin(serverGroupId, me);
    // Expiry 0 means the link never expires; otherwise the seconds become a millisecond time, so
    // 3600 gives now_ + 3,600,000.
    Link link{randomHex(16), serverGroupId, me, linkType,
              expirySeconds == 0 ? 0 : now_ + expirySeconds * 1000};
    Statement st(relay_.database(),
                 "INSERT INTO group_links (link_id, server_group_id, creator_id, link_type, expire_at,"
                 " create_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    st.bind(1, link.linkId)
        .bind(2, serverGroupId)
        .bind(3, me)
        .bind(4, linkType)
        .bind(5, link.expireAt)
        .bind(6, now_)
        .run();
    tx.commit();
    return link;
}

GroupRules::Link GroupRules::liveLink(const std::string& linkJson) {
    // The size is checked before parsing, and parsePeerJson is held to the same limit.
    if (linkJson.size() > kMaxLinkJsonBytes) {
        badInput("This invitation is too long");
    }
    const auto j = parsePeerJson(linkJson, kMaxLinkJsonBytes);
    if (!j.is_object() || !j.contains("link_id") || !j["link_id"].is_string() ||
        !j.contains("server_group_id") || !j["server_group_id"].is_string()) {
        badInput("This is not a group invitation");
    }
    constexpr const char* kDead = "This invite link is invalid or has expired";
    Link link;
    if (judge_.signedState) {
        // The link as an owner or admin signed it into the group's log.
        link.serverGroupId = j["server_group_id"].get<std::string>();
        const auto& s = signedState(link.serverGroupId);
        const auto it = s.links.find(j["link_id"].get<std::string>());
        if (it == s.links.end()) {
            refuse(kDead);
        }
        link = {it->first, link.serverGroupId, it->second.creatorId, it->second.type, it->second.expireAt};
    } else {
        Statement st(relay_.database(),
                     "SELECT link_id, server_group_id, creator_id, link_type, expire_at FROM group_links"
                     " WHERE link_id = ?1");
        st.bind(1, j["link_id"].get<std::string>());
        if (!st.step()) {
            refuse(kDead);
        }
        link = {st.text(0), st.text(1), st.text(2), st.text(3), st.integer(4)};
    }
    // In the row path the link's group must match the group the invitation names.
    if (link.serverGroupId != j["server_group_id"].get<std::string>()) {
        refuse(kDead);
    }
    // A link is dead from its expiry time on: expireAt equal to now_ is already dead, and 0 never
    // expires.
    if (link.expireAt != 0 && now_ >= link.expireAt) {
        refuse(kDead);
    }
    const auto g = group(link.serverGroupId);
    const auto creator = member(link.serverGroupId, link.creatorId);
    // The link also dies with its group's disbanding, or once its creator's membership is gone or
    // no longer passes isAdmin.
    if (g.status != "active" || !creator || !creator->isAdmin()) {
        refuse(kDead);
    }
    return link;
}

GroupRules::Applied GroupRules::apply(const std::string& me, const std::string& linkJson) {
    auto& db = relay_.database();
    JoinedTransaction tx(db);
    Applied out;
    out.link = liveLink(linkJson);
    const auto& sgid = out.link.serverGroupId;
    // Banned and already joined applicants are refused for both link types.
    const auto existing = member(sgid, me);
    if (existing && existing->status == kBanned) {
        refuse("You are banned from this group");
    }
    if (existing && existing->joined()) {
        refuse("You are already a member of this group");
    }
    // An open link joins at once; an approval link leaves a request for an admin.
    if (out.link.linkType == "open") {
        join(sgid, me, "member");
        out.joined = true;
    } else {
        // One request per requester: applying again brings the waiting one up to date.
        Statement st(
            db,
            "INSERT INTO group_join_requests (server_group_id, requester_id, link_id, status,"
            " request_time, update_time, hidden_for_requester) VALUES (?1, ?2, ?3, 'pending', ?4, ?4, 0)"
            " ON CONFLICT(server_group_id, requester_id) DO UPDATE SET link_id = excluded.link_id,"
            " status = 'pending', request_time = excluded.request_time,"
            " update_time = excluded.update_time, hidden_for_requester = 0 RETURNING id");
        st.bind(1, sgid).bind(2, me).bind(3, out.link.linkId).bind(4, now_);
        st.step();
        // RETURNING gives the row's id both when a request is inserted and when the existing one
        // is updated.
        out.requestId = st.integer(0);
    }
    tx.commit();
    return out;
}

std::vector<GroupRules::JoinRequest> GroupRules::pendingRequests(const std::string& me,
                                                                 const std::string& serverGroupId) {
    // Only an owner or admin may list requests; the newest come first and the id breaks ties
    // between equal times.
    requireAdmin(serverGroupId, me);
    Statement st(relay_.database(), std::string("SELECT ") + kRequestColumns +
                                        " FROM group_join_requests WHERE server_group_id = ?1 AND"
                                        " status = 'pending' ORDER BY request_time DESC, id DESC");
    st.bind(1, serverGroupId);
    std::vector<JoinRequest> out;
    while (st.step()) {
        out.push_back(readRequest(st));
    }
    return out;
}

// No role is checked here; storage.getGroupPageInfo calls it only when the account is a joined
// owner or admin.
int64_t GroupRules::pendingCount(const std::string& serverGroupId) {
    Statement st(
        relay_.database(),
        "SELECT count(*) FROM group_join_requests WHERE server_group_id = ?1 AND status = 'pending'");
    st.bind(1, serverGroupId);
    st.step();
    return st.integer(0);
}

std::optional<GroupRules::JoinRequest> GroupRules::request(int64_t requestId) {
    Statement st(relay_.database(),
                 std::string("SELECT ") + kRequestColumns + " FROM group_join_requests WHERE id = ?1");
    st.bind(1, requestId);
    if (!st.step()) {
        return std::nullopt;
    }
    return readRequest(st);
}

GroupRules::JoinRequest GroupRules::settle(const std::string& me, const std::string& serverGroupId,
                                           int64_t requestId, const std::string& status) {
    auto& db = relay_.database();
    JoinedTransaction tx(db);
    const auto r = request(requestId);
    // An empty group id, as ignore passes, skips the group match; a request that is already
    // settled is refused as not found.
    if (!r || r->status != "pending" || (!serverGroupId.empty() && r->serverGroupId != serverGroupId)) {
        refuse("Join request not found");
    }
    // The actor must be an admin of the group the request belongs to, whatever group the caller
    // named.
    requireAdmin(r->serverGroupId, me);
    if (status == "approved") {
        const auto m = member(r->serverGroupId, r->requesterId);
        if (m && m->status == kBanned) {
            refuse("This user is banned from the group");
        }
        // A requester who is already joined is not joined again; only the request's status
        // changes.
        if (!m || !m->joined()) {
            join(r->serverGroupId, r->requesterId, "member");
        }
    }
    Statement st(db, "UPDATE group_join_requests SET status = ?2, update_time = ?3 WHERE id = ?1");
    st.bind(1, requestId).bind(2, status).bind(3, now_).run();
    tx.commit();
    // The request is returned as read before the update, so its status is still "pending".
    return *r;
}

GroupRules::JoinRequest GroupRules::approve(const std::string& me, const std::string& serverGroupId,
                                            int64_t requestId) {
    return settle(me, serverGroupId, requestId, "approved");
}

GroupRules::JoinRequest GroupRules::reject(const std::string& me, const std::string& serverGroupId,
                                           int64_t requestId) {
    return settle(me, serverGroupId, requestId, "rejected");
}

GroupRules::JoinRequest GroupRules::ignore(const std::string& me, int64_t requestId) {
    return settle(me, "", requestId, "ignored");
}

// Returns whether a request was still waiting; a withdrawal where nothing waited returns false and
// only hides the settled rows.
bool GroupRules::withdraw(const std::string& me, const std::string& serverGroupId) {
    auto& db = relay_.database();
    JoinedTransaction tx(db);
    Statement waiting(db,
                      "SELECT 1 FROM group_join_requests WHERE server_group_id = ?1 AND requester_id = ?2"
                      " AND status = 'pending'");
    waiting.bind(1, serverGroupId).bind(2, me);
    const bool wasWaiting = waiting.step();
    // A waiting request is withdrawn; a settled one only leaves the requester's list.
    Statement del(db,
                  "DELETE FROM group_join_requests WHERE server_group_id = ?1 AND requester_id = ?2"
                  " AND status = 'pending'");
    del.bind(1, serverGroupId).bind(2, me).run();
    del.reset();
    // After the delete only settled rows remain, and they leave the requester's list while staying
    // in the table.
    Statement hide(db,
                   "UPDATE group_join_requests SET hidden_for_requester = 1 WHERE server_group_id = ?1"
                   " AND requester_id = ?2");
    hide.bind(1, serverGroupId).bind(2, me).run();
    tx.commit();
    return wasWaiting;
}

std::vector<GroupRules::JoinRequest> GroupRules::myRequests(const std::string& me) {
    Statement st(relay_.database(), std::string("SELECT ") + kRequestColumns +
                                        " FROM group_join_requests WHERE requester_id = ?1 AND"
                                        " hidden_for_requester = 0 ORDER BY request_time DESC, id DESC");
    st.bind(1, me);
    std::vector<JoinRequest> out;
    while (st.step()) {
        auto r = readRequest(st);
        // What the requester sees of an ignored request: still waiting.
        if (r.status == "ignored") {
            r.status = "pending";
        }
        out.push_back(std::move(r));
    }
    return out;
}

void GroupRules::checkSend(const Member& sender, const Group& group, bool slowModed) {
    if (group.status != "active") {
        refuse("This group has been disbanded");
    }
    if (!sender.joined()) {
        refuse("You are not a member of this group");
    }
    // Slow mode does not apply when the caller asks for no slow-mode check, to admins, when the
    // interval is 0 or less, or before a member's first send.
    if (!slowModed || sender.isAdmin() || group.slowModeInterval <= 0 || sender.lastSendTime <= 0) {
        return;
    }
    const int64_t next = sender.lastSendTime + group.slowModeInterval * 1000;
    if (now_ < next) {
        // The wait rounds up to whole seconds: with a last send at 10,000 ms and an interval of 30
        // s, the next send is allowed at 40,000; at now_ 38,500 the 1,500 ms left become
        // (1500+999)/1000 = 2 seconds.
        const int64_t wait = (next - now_ + 999) / 1000;
        refuse("Slow mode is on: wait " + std::to_string(wait) + " seconds");
    }
}

// Records the send at this instance's `now_`; it is the time checkSend measures the next interval
// from.
void GroupRules::noteSent(const std::string& serverGroupId, const std::string& me) {
    Statement st(relay_.database(),
                 "UPDATE group_members SET last_send_time = ?3 WHERE server_group_id = ?1 AND user_id = ?2");
    st.bind(1, serverGroupId).bind(2, me).bind(3, now_).run();
}

// Always reads the relay's rows, even when a signed state is available; the owner comes first,
// then admins, then the rest, each group in join order.
std::vector<GroupRules::Member> GroupRules::members(const std::string& serverGroupId,
                                                    const std::string& status) {
    Statement st(relay_.database(),
                 std::string("SELECT ") + kMemberColumns +
                     " FROM group_members WHERE server_group_id = ?1 AND status = ?2"
                     " ORDER BY CASE role WHEN 'owner' THEN 0 WHEN 'admin' THEN 1 ELSE 2 END,"
                     " join_seq");
    st.bind(1, serverGroupId).bind(2, status);
    std::vector<Member> out;
    while (st.step()) {
        out.push_back(readMember(st));
    }
    return out;
}

// Returns the user's rows in every status, including left, removed and banned memberships.
std::vector<std::pair<std::string, GroupRules::Member>> GroupRules::membershipsOf(const std::string& user) {
    Statement st(relay_.database(), std::string("SELECT server_group_id, ") + kMemberColumns +
                                        " FROM group_members WHERE user_id = ?1");
    st.bind(1, user);
    std::vector<std::pair<std::string, Member>> out;
    while (st.step()) {
        out.emplace_back(st.text(0), readMember(st, 1));
    }
    return out;
}

}  // namespace corvane::core
