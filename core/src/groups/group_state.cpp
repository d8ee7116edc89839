/*
 * Builds a group's state by replaying the signed changes of its log, judging each against what the
 * earlier changes entitle its actor to. readGroupChange takes a log entry's outer object (payload
 * text and signature), checks the signature against the named actor and yields a GroupChange.
 * applyGroupChange then checks that the change extends the chain (next seq, prev equal to the
 * current head digest, time not going back) and the reader's time window, and only then lets
 * applyInPlace dispatch to creation or one of the per-op steps. signGroupChange writes the
 * counterpart entry, taking seq, prev and time from the same state so that it chains; toJson and
 * fromJson keep the state between readings.
 */
#include "groups/group_state.h"

#include <sodium.h>

#include <algorithm>
#include <set>

#include "crypto/base64.h"
#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "crypto/peer_json.h"
#include "groups/group_log.h"
#include "groups/group_rules.h"

namespace corvane::core {

namespace {

// Bounds on text from the log: ids and link ids at most 128 bytes, a change entry at most 2 MiB, a
// user list at most 10000 ids; anything larger reads as a missing field, and so as a malformed
// change.
constexpr size_t kMaxGroupIdBytes = 128;
constexpr size_t kMaxChangeBytes = 2 * 1024 * 1024;
constexpr size_t kMaxTargets = 10000;

// A 32-byte libsodium generic hash of the text, in base64; the digest of a change's payload text
// becomes the chain's head, which the next change must name as its prev.
std::string digestOf(const std::string& text) {
    std::array<uint8_t, 32> d{};
    crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       nullptr, 0);
    return base64Encode(d);
}

// Returns a pointer into j, valid only while j lives; null when the key is absent, not a string,
// or longer than maxBytes. An empty string passes, so callers that need one non-empty check it
// themselves.
const std::string* textField(const nlohmann::json& j, const char* key, size_t maxBytes) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().size() > maxBytes) {
        return nullptr;
    }
    return &it->get_ref<const std::string&>();
}

// Only integer JSON numbers count: a float such as 5.0 or a string "5" gives nothing.
std::optional<int64_t> intField(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return it->get<int64_t>();
}

// The user ids of a list field, each a non-empty id; nothing when the list is malformed.
std::optional<std::vector<std::string>> idList(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    // The length is checked before any element is read, so an oversized list fails without
    // copying. Duplicates are kept here; callers that must not act twice on one id pass the list
    // through a std::set.
    if (it == j.end() || !it->is_array() || it->size() > kMaxTargets) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    for (const auto& v : *it) {
        if (!v.is_string() || v.get_ref<const std::string&>().empty() ||
            v.get_ref<const std::string&>().size() > kMaxGroupIdBytes) {
            return std::nullopt;
        }
        out.push_back(v.get<std::string>());
    }
    return out;
}

// Refusal texts returned to the caller; an empty string from any apply function means the change
// was taken.
constexpr const char* kNotMember = "You are not a member of this group";
constexpr const char* kNotAdmin = "Only the group owner or an admin can do this";
constexpr const char* kNotOwner = "Only the group owner can do this";
constexpr const char* kMalformed = "This change is malformed";
constexpr const char* kDeadLink = "This invite link is invalid or has expired";
constexpr const char* kChainBroken = "The group changed meanwhile, please try again";

// The place every rule reads a change at: where it stands, which for a change written again is
// where the chain first took it, not the row a reader happened to take it from.
int64_t placeOf(const GroupChange& c) {
    // For example, an ordinary change read at row 40 has standsAt 0 and gives 40; the same change
    // written again at row 90, standing at 40, also gives 40.
    return c.standsAt != 0 ? c.standsAt : c.logId;
}

// operator[] creates the member on a first join and reuses the row on a rejoin. Each join takes a
// fresh, larger joinSeq from joinCounter, so a rejoining member orders after everyone already in.
// joinedAt is the rule place and joinedRow the physical row the change was read from.
void join(GroupState& s, const std::string& user, const std::string& role, const GroupChange& c) {
    auto& m = s.members[user];
    m.role = role;
    m.status = GroupRules::kJoined;
    m.joinSeq = ++s.joinCounter;
    m.joinedAt = placeOf(c);
    m.joinedRow = c.logId;
    m.endedAt = 0;
    m.joinTime = c.time;
    // The last send stays across leaving and coming back: slow mode holds a member who rejoins.
    s.rotationNeeded = true;
}

// endedAt and the rotation flag change only when the user was joined, so banning someone already
// out updates the status without asking for a new epoch. The role always drops to member.
void end(GroupState& s, const std::string& user, const std::string& status, const GroupChange& c) {
    auto& m = s.members[user];
    if (m.joined()) {
        m.endedAt = placeOf(c);
        s.rotationNeeded = true;
    }
    m.role = "member";
    m.status = status;
}

// Who may be let in: nobody banned, nobody already in.
std::string admissible(const GroupState& s, const std::string& user) {
    const auto* m = s.member(user);
    if (m && m->status == GroupRules::kBanned) {
        return "This user is banned from the group";
    }
    if (m && m->joined()) {
        return "Already a member of this group";
    }
    return "";
}

// Creation must carry seq 0, a non-empty name, a description, an avatar of up to 2048 bytes and a
// member list; the actor becomes owner with the first joinSeq. Invitees are deduplicated and
// iterated in sorted id order, and the creator's own id is skipped, so with a counter starting at
// 0 invitees "b","a","a" give owner 1, a 2, b 3.
std::string applyCreate(GroupState& s, const GroupChange& c) {
    const auto* name = textField(c.body, "name", GroupRules::kMaxNameBytes);
    const auto* description = textField(c.body, "description", GroupRules::kMaxDescriptionBytes);
    const auto* avatar = textField(c.body, "avatar", 2048);
    const auto invited = idList(c.body, "members");
    if (c.seq != 0 || !name || name->empty() || !description || !avatar || !invited) {
        return kMalformed;
    }
    s.created = true;
    s.name = *name;
    s.description = *description;
    s.avatar = *avatar;
    s.ownerId = c.actor;
    s.createTime = c.time;
    join(s, c.actor, "owner", c);
    for (const auto& user : std::set<std::string>(invited->begin(), invited->end())) {
        if (user != c.actor) {
            join(s, user, "member", c);
        }
    }
    return "";
}

// Two passes: every distinct target is validated first and the first refusal returns before any
// member changes, so one bad target refuses the whole change. A target must have a row; one who is
// not joined can only be banned, and one already banned is refused. Example: banning a user who
// left earlier passes and only sets the status to banned.
std::string applyRemove(GroupState& s, const GroupChange& c, const GroupState::Member& actor) {
    const auto targets = idList(c.body, "users");
    const auto ban = c.body.find("ban");
    if (!targets || targets->empty() || ban == c.body.end() || !ban->is_boolean()) {
        return kMalformed;
    }
    if (!actor.admin()) {
        return kNotAdmin;
    }
    for (const auto& t : std::set<std::string>(targets->begin(), targets->end())) {
        const auto* m = s.member(t);
        if (t == c.actor) {
            return "You cannot do this to yourself";
        }
        if (m && m->role == "owner" && m->joined()) {
            return "The group owner cannot be removed";
        }
        if (m && m->joined() && m->role == "admin" && actor.role != "owner") {
            return "Only the group owner can remove an admin";
        }
        if (!m || (!m->joined() && !ban->get<bool>()) || m->status == GroupRules::kBanned) {
            return "This user is not a member of the group";
        }
    }
    for (const auto& t : std::set<std::string>(targets->begin(), targets->end())) {
        end(s, t, ban->get<bool>() ? GroupRules::kBanned : GroupRules::kRemoved, c);
    }
    return "";
}

// A partial update: only keys present in the body change, at least one must be present, and a
// present key with a bad value refuses the whole change. Only the current owner may do it, not an
// admin.
std::string applyInfo(GroupState& s, const GroupChange& c) {
    const bool hasName = c.body.contains("name");
    const bool hasDescription = c.body.contains("description");
    const bool hasAvatar = c.body.contains("avatar");
    const auto* name = textField(c.body, "name", GroupRules::kMaxNameBytes);
    const auto* description = textField(c.body, "description", GroupRules::kMaxDescriptionBytes);
    const auto* avatar = textField(c.body, "avatar", 2048);
    if ((!hasName && !hasDescription && !hasAvatar) || (hasName && (!name || name->empty())) ||
        (hasDescription && !description) || (hasAvatar && !avatar)) {
        return kMalformed;
    }
    if (s.ownerId != c.actor) {
        return kNotOwner;
    }
    s.name = hasName ? *name : s.name;
    s.description = hasDescription ? *description : s.description;
    s.avatar = hasAvatar ? *avatar : s.avatar;
    return "";
}

// The actor is the joiner and needs no membership. The link must be open, its creator still an
// admin, and the change's time before expireAt: with expireAt 1000 a join at time 1000 is refused;
// expireAt 0 never expires. Approval links never pass here.
std::string applyLinkJoin(GroupState& s, const GroupChange& c) {
    const auto* linkId = textField(c.body, "link_id", kMaxGroupIdBytes);
    if (!linkId) {
        return kMalformed;
    }
    // Only a link an owner or admin signed into the log, still theirs to give, and not expired by the
    // joiner's own signed time, which may not go back before the last change; once a watching device
    // signed its expiry, the link is gone from the state.
    const auto it = s.links.find(*linkId);
    if (it == s.links.end() || it->second.type != "open" || !s.admin(it->second.creatorId) ||
        (it->second.expireAt != 0 && c.time >= it->second.expireAt)) {
        return kDeadLink;
    }
    if (const auto why = admissible(s, c.actor); !why.empty()) {
        return why;
    }
    join(s, c.actor, "member", c);
    return "";
}

// Every step but creation, by what the earlier changes entitle its actor to.
std::string applyStep(GroupState& s, const GroupChange& c) {
    // A default member stands in for an unknown actor so the checks below read its role and status
    // without a null check.
    static const GroupState::Member kNobody;
    const auto* found = s.member(c.actor);
    const auto& actor = found ? *found : kNobody;
    // Checked before membership, since a link join's actor is by definition not yet in.
    if (c.op == "join_link") {
        return applyLinkJoin(s, c);
    }
    if (!actor.joined()) {
        return kNotMember;
    }
    // The epoch must be exactly one past the current one (at epoch 3 only 4 is taken); the step
    // clears the rotation flag that join and end set.
    if (c.op == "rotate") {
        const auto epoch = intField(c.body, "epoch");
        const auto* hash = textField(c.body, "key_hash", 64);
        if (!epoch || *epoch != s.epoch + 1 || !hash || hash->empty()) {
            return kMalformed;
        }
        s.epoch = *epoch;
        s.epochKeyHash = *hash;
        s.epochMaker = c.actor;
        s.rotationNeeded = false;
        return "";
    }
    // Any joined member may invite; only an owner or admin may approve.
    if (c.op == "invite" || c.op == "approve") {
        const auto* user = textField(c.body, "user", kMaxGroupIdBytes);
        if (!user || user->empty()) {
            return kMalformed;
        }
        if (c.op == "approve" && !actor.admin()) {
            return kNotAdmin;
        }
        if (*user == c.actor) {
            return "You cannot do this to yourself";
        }
        if (const auto why = admissible(s, *user); !why.empty()) {
            return why;
        }
        join(s, *user, "member", c);
        return "";
    }
    // Admins and members may leave; the owner has no leave, only dismiss.
    if (c.op == "leave") {
        if (actor.role == "owner") {
            return "The group owner cannot leave the group";
        }
        end(s, c.actor, GroupRules::kLeft, c);
        return "";
    }
    if (c.op == "remove") {
        return applyRemove(s, c, actor);
    }
    if (c.op == "dismiss") {
        // The owner, and the administrators, whose way out of a group is to disband it.
        if (!actor.admin()) {
            return kNotAdmin;
        }
        // Final within this replay: applyInPlace refuses every later change once the status is no
        // longer active.
        s.status = "disbanded";
        return "";
    }
    if (c.op == "info") {
        return applyInfo(s, c);
    }
    // The id must not name a link the state still holds; expire_at 0 means no expiry and a
    // negative one is refused.
    if (c.op == "link") {
        const auto* linkId = textField(c.body, "link_id", kMaxGroupIdBytes);
        const auto* type = textField(c.body, "type", 16);
        const auto expireAt = intField(c.body, "expire_at");
        if (!linkId || linkId->empty() || !type || (*type != "open" && *type != "approval") || !expireAt ||
            *expireAt < 0 || s.links.count(*linkId) != 0) {
            return kMalformed;
        }
        if (!actor.admin()) {
            return kNotAdmin;
        }
        s.links[*linkId] = {c.actor, *type, *expireAt};
        return "";
    }
    if (c.op == "link_expired") {
        // An owner's or admin's device that watched the link's time pass says so, dated at or after
        // it: from here on the link lets nobody in, whatever time a join written later names.
        const auto* linkId = textField(c.body, "link_id", kMaxGroupIdBytes);
        const auto it = linkId ? s.links.find(*linkId) : s.links.end();
        // Only a held link that has an expiry, signed at or after that time: a link with expireAt
        // 1000 can be declared expired at time 1000 but not at 999.
        if (it == s.links.end() || it->second.expireAt == 0 || c.time < it->second.expireAt) {
            return kMalformed;
        }
        if (!actor.admin()) {
            return kNotAdmin;
        }
        s.links.erase(it);
        return "";
    }
    // The owner's alone from here on.
    if (actor.role != "owner") {
        return kNotOwner;
    }
    // The interval must be one of GroupRules::kSlowModeIntervals; any other value refuses the
    // change.
    if (c.op == "slow_mode") {
        const auto interval = intField(c.body, "interval");
        if (!interval ||
            std::find(std::begin(GroupRules::kSlowModeIntervals), std::end(GroupRules::kSlowModeIntervals),
                      *interval) == std::end(GroupRules::kSlowModeIntervals)) {
            return kMalformed;
        }
        s.slowModeInterval = *interval;
        return "";
    }
    // The target must be joined and not the owner acting on themselves; a change that would leave
    // the role as it is gets refused.
    if (c.op == "set_admin") {
        const auto* user = textField(c.body, "user", kMaxGroupIdBytes);
        const auto admin = c.body.find("admin");
        if (!user || admin == c.body.end() || !admin->is_boolean()) {
            return kMalformed;
        }
        const auto it = s.members.find(*user);
        if (*user == c.actor || it == s.members.end() || !it->second.joined()) {
            return "This user is not a member of the group";
        }
        if (admin->get<bool>() == (it->second.role == "admin")) {
            return admin->get<bool>() ? "This member is already an admin" : "This member is not an admin";
        }
        it->second.role = admin->get<bool>() ? "admin" : "member";
        return "";
    }
    // Every listed user must be banned, checked before any write. Unbanning sets the status to
    // removed, not joined, so the user still needs a fresh join. A repeated id passes both loops
    // and is written the same way twice.
    if (c.op == "unban") {
        const auto targets = idList(c.body, "users");
        if (!targets || targets->empty()) {
            return kMalformed;
        }
        for (const auto& t : *targets) {
            const auto* m = s.member(t);
            if (!m || m->status != GroupRules::kBanned) {
                return "This user is not banned";
            }
        }
        for (const auto& t : *targets) {
            s.members[t].status = GroupRules::kRemoved;
        }
        return "";
    }
    return kMalformed;
}

}  // namespace

// Null for an id with no row; callers test it before reading role or status.
const GroupState::Member* GroupState::member(const std::string& userId) const {
    const auto it = members.find(userId);
    return it == members.end() ? nullptr : &it->second;
}

bool GroupState::joined(const std::string& userId) const {
    const auto* m = member(userId);
    return m && m->joined();
}

bool GroupState::admin(const std::string& userId) const {
    const auto* m = member(userId);
    return m && m->admin();
}

// Counts only joined members; left, removed and banned rows stay in the map but are not counted.
int64_t GroupState::joinedCount() const {
    return std::count_if(members.begin(), members.end(), [](const auto& m) { return m.second.joined(); });
}

// Members with exactly the given status, owner first, then admins, then the rest, each group in
// ascending joinSeq, i.e. the order they last joined.
std::vector<std::pair<std::string, GroupState::Member>> GroupState::membersWith(
    const std::string& status) const {
    std::vector<std::pair<std::string, Member>> out;
    for (const auto& [id, m] : members) {
        if (m.status == status) {
            out.emplace_back(id, m);
        }
    }
    const auto rank = [](const Member& m) { return m.role == "owner" ? 0 : m.role == "admin" ? 1 : 2; };
    std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
        return std::pair(rank(a.second), a.second.joinSeq) < std::pair(rank(b.second), b.second.joinSeq);
    });
    return out;
}

std::vector<std::string> GroupState::joinedIds() const {
    std::vector<std::string> out;
    for (const auto& [id, m] : members) {
        if (m.joined()) {
            out.push_back(id);
        }
    }
    return out;
}

// Members and links are written as positional arrays ([role, status, joinSeq, joinedAt, endedAt,
// joinTime, lastSentAt, joinedRow] and [creator, type, expireAt]); fromJson reads the same
// positions, so the two must change together.
nlohmann::json GroupState::toJson() const {
    auto ms = nlohmann::json::object();
    for (const auto& [id, m] : members) {
        ms[id] = {m.role, m.status, m.joinSeq, m.joinedAt, m.endedAt, m.joinTime, m.lastSentAt, m.joinedRow};
    }
    auto ls = nlohmann::json::object();
    for (const auto& [id, l] : links) {
        ls[id] = {l.creatorId, l.type, l.expireAt};
    }
    return {{"sgid", serverGroupId},
            {"created", created},
            {"name", name},
            {"description", description},
            {"avatar", avatar},
            {"owner", ownerId},
            {"status", status},
            {"slow", slowModeInterval},
            {"create_time", createTime},
            {"members", ms},
            {"links", ls},
            {"join_counter", joinCounter},
            {"epoch", epoch},
            {"key_hash", epochKeyHash},
            {"epoch_maker", epochMaker},
            {"rotate", rotationNeeded},
            {"seq", seq},
            {"head", head},
            {"time", time},
            {"through", throughId},
            {"gap_at", gapAt}};
}

// at() and get() throw on a missing key or a wrong type; only epoch_maker, gap_at and a member's
// eighth element may be absent, and those take defaults.
GroupState GroupState::fromJson(const nlohmann::json& j) {
    // Written by this account itself, in its own database.
    GroupState s;
    s.serverGroupId = j.at("sgid").get<std::string>();
    s.created = j.at("created").get<bool>();
    s.name = j.at("name").get<std::string>();
    s.description = j.at("description").get<std::string>();
    s.avatar = j.at("avatar").get<std::string>();
    s.ownerId = j.at("owner").get<std::string>();
    s.status = j.at("status").get<std::string>();
    s.slowModeInterval = j.at("slow").get<int64_t>();
    s.createTime = j.at("create_time").get<int64_t>();
    for (const auto& [id, m] : j.at("members").items()) {
        // Positional: the order toJson writes, matched to the order of Member's fields in
        // aggregate initialization.
        s.members[id] = {m[0].get<std::string>(), m[1].get<std::string>(), m[2].get<int64_t>(),
                         m[3].get<int64_t>(),     m[4].get<int64_t>(),     m[5].get<int64_t>(),
                         m[6].get<int64_t>()};
        // A state kept before the row was noted apart took the member's place from that row.
        s.members[id].joinedRow = m.size() > 7 ? m[7].get<int64_t>() : s.members[id].joinedAt;
    }
    for (const auto& [id, l] : j.at("links").items()) {
        s.links[id] = {l[0].get<std::string>(), l[1].get<std::string>(), l[2].get<int64_t>()};
    }
    s.joinCounter = j.at("join_counter").get<int64_t>();
    s.epoch = j.at("epoch").get<int64_t>();
    s.epochKeyHash = j.at("key_hash").get<std::string>();
    s.epochMaker = j.value("epoch_maker", std::string());
    s.rotationNeeded = j.at("rotate").get<bool>();
    s.seq = j.at("seq").get<int64_t>();
    s.head = j.at("head").get<std::string>();
    s.time = j.at("time").get<int64_t>();
    s.throughId = j.at("through").get<int64_t>();
    s.gapAt = j.value("gap_at", int64_t{0});
    return s;
}

namespace {

// The outer object of a change entry: its signed text and signature, unchecked.
std::optional<nlohmann::json> changeOuter(const GroupEntry& entry) {
    // Only change entries of at most 2 MiB; any other kind or a larger body yields nothing.
    if (entry.kind != "change" || entry.body.size() > kMaxChangeBytes) {
        return std::nullopt;
    }
    // A creation or removal names up to ten thousand members: larger than a message, never deeper.
    auto outer =
        parsePeerObject(std::string_view(reinterpret_cast<const char*>(entry.body.data()), entry.body.size()),
                        kMaxChangeBytes);
    // The payload must be a string of at most 2 MiB and the signature a string of at most 256
    // bytes.
    if (!outer || !textField(*outer, "payload", kMaxChangeBytes) || !textField(*outer, "sig", 256)) {
        return std::nullopt;
    }
    return outer;
}

}  // namespace

// The digest covers only the signed payload text, so the same change copied to another row or
// given another "at" keeps its digest.
std::optional<std::string> changeDigestOf(const GroupEntry& entry) {
    const auto outer = changeOuter(entry);
    return outer ? std::optional(digestOf((*outer)["payload"].get<std::string>())) : std::nullopt;
}

namespace {

int64_t standsAtOf(const nlohmann::json& outer, int64_t entryId) {
    // Outside the signed text: anyone can write it, and it can only move the change earlier.
    const auto at = intField(outer, "at");
    // For example, entry 90 with at 40 stands at 40; at 95, 90, 0 or -3, or no at, leaves it at
    // 90.
    return at && *at > 0 && *at < entryId ? *at : entryId;
}

}  // namespace

// An entry that is not a readable change stands at its own id.
int64_t changeStandsAt(const GroupEntry& entry) {
    const auto outer = changeOuter(entry);
    return outer ? standsAtOf(*outer, entry.id) : entry.id;
}

// The payload is parsed again as its own object and verified over its exact text against the
// actor's id; server_group_id must equal the entry's group, so a change signed for one group is
// refused in another group's log. Any failure gives nothing.
std::optional<GroupChange> readGroupChange(const GroupEntry& entry) {
    const auto outer = changeOuter(entry);
    if (!outer) {
        return std::nullopt;
    }
    // changeOuter has already checked both fields, so neither pointer is null here.
    const auto* text = textField(*outer, "payload", kMaxChangeBytes);
    const auto* sig = textField(*outer, "sig", 256);
    auto body = parsePeerObject(*text, kMaxChangeBytes);
    if (!body) {
        return std::nullopt;
    }
    GroupChange c;
    const auto* actor = textField(*body, "actor", kMaxGroupIdBytes);
    const auto* op = textField(*body, "op", 32);
    const auto* sgid = textField(*body, "server_group_id", kMaxGroupIdBytes);
    const auto* prev = textField(*body, "prev", 64);
    const auto seq = intField(*body, "seq");
    const auto time = intField(*body, "time");
    if (!actor || !op || !sgid || !prev || !seq || !time || *sgid != entry.serverGroupId ||
        !ContentSeal::verify(*text, *sig, *actor)) {
        return std::nullopt;
    }
    c.logId = entry.id;
    c.standsAt = standsAtOf(*outer, entry.id);
    c.actor = *actor;
    c.op = *op;
    c.seq = *seq;
    c.prev = *prev;
    c.time = *time;
    c.digest = digestOf(*text);
    c.signature = *sig;
    c.body = std::move(*body);
    return c;
}

// The chain fields overwrite any keys of the same names in fields: seq one past the state, prev
// its head, and time never before the state's last change (clock 900 after a change at 1000 signs
// 1000), so applyGroupChange's chain check passes against the same state.
std::vector<uint8_t> signGroupChange(const Identity& actor, const GroupState& state, const std::string& op,
                                     nlohmann::json fields, int64_t timeMs) {
    fields["server_group_id"] = state.serverGroupId;
    fields["actor"] = actor.userId();
    fields["op"] = op;
    fields["seq"] = state.seq + 1;
    fields["prev"] = state.head;
    fields["time"] = std::max(timeMs, state.time);
    const auto text = fields.dump();
    const auto outer =
        nlohmann::json{{"payload", text}, {"sig", ContentSeal::signatureOf(text, actor)}}.dump();
    return {outer.begin(), outer.end()};
}

namespace {

// Every step checks all it needs before it changes anything, so a refused one leaves no trace.
std::string applyInPlace(GroupState& state, const GroupChange& c) {
    // A group is created once; a second create is malformed.
    if (c.op == "create") {
        return state.created ? kMalformed : applyCreate(state, c);
    }
    if (!state.created) {
        return "Group not found";
    }
    if (state.status != "active") {
        return "This group has been disbanded";
    }
    return applyStep(state, c);
}

}  // namespace

// The chain check comes first: with state at seq 4 and head H, only seq 5 naming prev H and dated
// no earlier is considered. A change outside the reader's window is tried on a copy, so the state
// never moves; datedAhead is set only when that copy would have taken it, and any other refusal is
// returned as is.
std::string applyGroupChange(GroupState& state, const GroupChange& c, const ReadWindow& window,
                             bool* datedAhead) {
    if (datedAhead) {
        *datedAhead = false;
    }
    if (c.seq != state.seq + 1 || c.prev != state.head || c.time < state.time) {
        return kChainBroken;
    }
    std::string why;
    if (!window.admits(c.time)) {
        // Refused for this reader's clock alone only when it would otherwise be taken, so that a
        // reader keeps no note of anything the log itself refuses.
        GroupState probe = state;
        why = applyInPlace(probe, c);
        if (why.empty()) {
            if (datedAhead) {
                *datedAhead = true;
            }
            why = "This change is dated outside the time it was written";
        }
        return why;
    }
    why = applyInPlace(state, c);
    if (!why.empty()) {
        return why;
    }
    // Only a taken change advances the chain, so after a refusal the next change must still name
    // the earlier head.
    state.seq = c.seq;
    state.head = c.digest;
    state.time = c.time;
    return "";
}

}  // namespace corvane::core
