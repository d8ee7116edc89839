// Groups: creating them and every step of their members and owners ("storage.http." and "chat.").
// Each step is judged by the group's signed log (GroupRules with this account's judge), signed into
// that log and mirrored in the relay's rows in one transaction; users outside the log hear of it
// through a signed notice.
#include "groups/group_acting.h"

#include <algorithm>

#include "relay/envelope_registry.h"
#include "relay/relay.h"
#include "social/social_notice.h"
#include "store/joined_transaction.h"
#include "system/account.h"
#include "system/context.h"
#include "system/method_registry.h"
#include "system/registries.h"

namespace corvane::core {

// The GroupSync built here over the call's context and shared account is how every method below
// reaches the relay, the group rules and the local store.
GroupActing::GroupActing(Call& c) : call(c), sync(c.context(), c.sharedAccount()) {}

// Resolves the body's "local_group_id"; what an unknown id does is decided by the store's require.
LocalGroup GroupActing::local(const nlohmann::json& body) {
    return sync.store().require(requireString(body, "local_group_id"));
}

// Methods such as leaveGroup and enterGroup take the local group id as the call's raw argument
// text rather than a JSON body; text over 256 bytes is refused before any store lookup.
LocalGroup GroupActing::localFromText() {
    const auto& text = call.request().args;
    if (text.size() > 256) {
        throw MethodError(kCodeBadRequest, "a group id is needed");
    }
    return sync.store().require(text);
}

// The step runs in one transaction spanning the relay's and the account's databases, so the rules'
// rows and the signed change commit together or not at all. If the step throws, the commit is
// never reached and the exception skips the refresh; otherwise the local copy is rebuilt only
// after the transaction scope has closed, from committed state.
void GroupActing::run(const std::string& sgid, const std::function<void()>& step) {
    {
        JoinedTransaction tx(sync.relay().database(), call.account().database());
        step();
        tx.commit();
    }
    sync.refresh(sgid);
}

// `extra` is taken by value, so adding "type" and "server_group_id" leaves the caller's object
// untouched; these two keys overwrite any same-named keys the caller put in. The notice kind is
// the one registerGroupNotices routes to receiveNotice.
void GroupActing::tell(const std::string& userId, const std::string& type, const std::string& sgid,
                       nlohmann::json extra) {
    extra["type"] = type;
    extra["server_group_id"] = sgid;
    postNotice(call.context(), call.account(), userId, std::move(extra), kGroupNoticeKind);
}

// Goes by the joined members of the synced state, not the relay's rows, and skips this account;
// `extra` is copied once for each recipient because tell takes it by value.
void GroupActing::tellAdmins(const std::string& sgid, const std::string& type, nlohmann::json extra) {
    for (const auto& [id, m] : sync.state(sgid).joinedMembers()) {
        if (m.admin() && id != me()) {
            tell(id, type, sgid, extra);
        }
    }
}

namespace {

// Caps the list at 10000 ids after requireStringArray's own checks; duplicates pass through here
// and are left to the rules.
std::vector<std::string> userIds(const nlohmann::json& body, const char* key) {
    auto ids = requireStringArray(body, key);
    if (ids.size() > 10000) {
        throw MethodError(kCodeBadRequest, "too many users");
    }
    return ids;
}

void registerMembershipMethods(MethodRegistry& methods) {
    // The optional fields default to empty strings and the invite list to empty.
    methods.add("storage.http.createGroup", {}, [](Call& call) {
        const auto body = call.object();
        const auto name = requireString(body, "group_name");
        const auto description = body.contains("description") ? requireString(body, "description") : "";
        const auto avatar = body.contains("group_avatar") ? requireString(body, "group_avatar") : "";
        const auto invited =
            body.contains("invited_members") ? userIds(body, "invited_members") : std::vector<std::string>{};
        GroupActing a(call);
        std::string sgid;
        {
            // A transaction is opened here instead of through run because the server group id
            // exists only once create returns, and the refresh needs it.
            JoinedTransaction tx(a.sync.relay().database(), a.call.account().database());
            sgid = a.sync.rules().create(a.me(), name, description, avatar, invited);
            // The name is passed through checkedGroupName so the log records the same trimmed name
            // the rules stored; the members list is the raw input, duplicates and this account
            // included.
            a.sync.change(sgid, "create",
                          {{"name", checkedGroupName(name)},
                           {"description", description},
                           {"avatar", avatar},
                           {"members", invited}});
            tx.commit();
        }
        const auto local = a.sync.refresh(sgid);
        // Invitations go out only after the commit and the refresh; this account is skipped, but a
        // user listed twice is told twice.
        for (const auto& user : invited) {
            if (user != a.me()) {
                a.tell(user, "group_invite", sgid);
            }
        }
        return Reply::ok(local.infoJson());
    });
    // The notice is sent only after run returns, so an invitation the rules refuse throws first
    // and tells nobody.
    methods.add("chat.inviteMember", {}, [](Call& call) {
        const auto body = call.object();
        const auto invitee = requireString(body, "invitee_user_id");
        GroupActing a(call);
        const auto g = a.local(body);
        a.run(g.serverId, [&] {
            a.sync.rules().invite(a.me(), g.serverId, invitee);
            a.sync.change(g.serverId, "invite", {{"user", invitee}});
        });
        a.tell(invitee, "group_invite", g.serverId);
        return Reply::ok();
    });
    methods.add("chat.leaveGroup", {}, [](Call& call) {
        GroupActing a(call);
        const auto g = a.localFromText();
        // The next sender starts a new epoch without the leaver.
        a.run(g.serverId, [&] {
            a.sync.rules().leave(a.me(), g.serverId);
            a.sync.change(g.serverId, "leave");
        });
        return Reply::ok();
    });
    // Only the rules' status change and the signed change are made; no member is sent a notice.
    methods.add("chat.dismissGroup", {}, [](Call& call) {
        GroupActing a(call);
        const auto g = a.localFromText();
        a.run(g.serverId, [&] {
            a.sync.rules().dismiss(a.me(), g.serverId);
            a.sync.change(g.serverId, "dismiss");
        });
        return Reply::ok();
    });
    methods.add("chat.updateGroupInfo", {}, [](Call& call) {
        const auto body = call.object();
        GroupRules::InfoChange change;
        if (body.contains("group_name")) {
            change.name = requireString(body, "group_name");
        }
        if (body.contains("description")) {
            change.description = requireString(body, "description");
        }
        if (body.contains("avatar_url")) {
            change.avatar = requireString(body, "avatar_url");
        }
        GroupActing a(call);
        const auto g = a.local(body);
        a.run(g.serverId, [&] {
            // `kept` holds the checked values, with the name trimmed, so the log's "info" change
            // names only the fields that were given and stores them exactly as the rules wrote
            // them.
            const auto kept = a.sync.rules().updateInfo(a.me(), g.serverId, change);
            auto fields = nlohmann::json::object();
            if (kept.name) {
                fields["name"] = *kept.name;
            }
            if (kept.description) {
                fields["description"] = *kept.description;
            }
            if (kept.avatar) {
                fields["avatar"] = *kept.avatar;
            }
            a.sync.change(g.serverId, "info", fields);
        });
        return Reply::ok();
    });
    methods.add("chat.setGroupSlowMode", {}, [](Call& call) {
        const auto body = call.object();
        const auto& interval = requireValue(body, "interval_seconds");
        // Only the JSON type is checked here; which intervals are allowed is left to
        // GroupRules::setSlowMode.
        if (!interval.is_number_integer()) {
            throw MethodError(kCodeBadRequest, "\"interval_seconds\" must be an integer");
        }
        GroupActing a(call);
        const auto g = a.local(body);
        a.run(g.serverId, [&] {
            a.sync.rules().setSlowMode(a.me(), g.serverId, interval.get<int64_t>());
            a.sync.change(g.serverId, "slow_mode", {{"interval", interval.get<int64_t>()}});
        });
        return Reply::ok();
    });
    // Registers two methods from one lambda; `promote` is captured by value so each keeps its own
    // direction.
    for (const bool promote : {true, false}) {
        methods.add(promote ? "chat.promoteToAdmin" : "chat.revokeAdmin", {}, [promote](Call& call) {
            const auto body = call.object();
            const auto target = requireString(body, "target_user_id");
            GroupActing a(call);
            const auto g = a.local(body);
            a.run(g.serverId, [&] {
                a.sync.rules().setAdmin(a.me(), g.serverId, target, promote);
                a.sync.change(g.serverId, "set_admin", {{"user", target}, {"admin", promote}});
            });
            return Reply::ok();
        });
    }
    methods.add("storage.http.removeMember", {}, [](Call& call) {
        const auto body = call.object();
        const auto targets = userIds(body, "member_user_ids");
        // An absent "permanent_ban" means removal without a ban.
        const auto ban = body.value("permanent_ban", false);
        GroupActing a(call);
        const auto g = a.local(body);
        int removed = 0;
        a.run(g.serverId, [&] {
            removed = a.sync.rules().removeMembers(a.me(), g.serverId, targets, ban);
            // The change lists the targets as given, while the reply counts what the rules acted
            // on, which is each distinct target once.
            a.sync.change(g.serverId, "remove", {{"users", targets}, {"ban", ban}});
        });
        return Reply::ok(removed);
    });
    methods.add("storage.http.unblockGroupMembers", {}, [](Call& call) {
        const auto body = call.object();
        const auto targets = userIds(body, "member_user_ids");
        GroupActing a(call);
        const auto g = a.local(body);
        a.run(g.serverId, [&] {
            a.sync.rules().unban(a.me(), g.serverId, targets);
            a.sync.change(g.serverId, "unban", {{"users", targets}});
        });
        return Reply::ok();
    });
}

void registerHistoryMethods(MethodRegistry& methods) {
    methods.add("chat.enterGroup", {}, [](Call& call) {
        GroupActing a(call);
        const auto g = a.localFromText();
        // The refresh runs first and the group is read again by its local id, because `g` holds
        // the copy from before the refresh.
        a.sync.refresh(g.serverId);
        const auto now = a.sync.store().require(g.localId);
        if (now.myStatus != GroupRules::kJoined) {
            throw MethodError(kCodeFailed, "You are not a member of this group");
        }
        return Reply::ok();
    });
    methods.add("chat.pullGroupMessagesBefore", {}, [](Call& call) {
        const auto body = call.object();
        // The cursor is the oldest message's server id: the times of several messages can be equal.
        int64_t before = 0;
        // The cursor stays 0 unless "before_uuid" is a nonempty string of at most 18 digits; that
        // length bound keeps stoll within int64, since 18 digits stay under 9.2e18.
        if (body.contains("before_uuid") && body["before_uuid"].is_string()) {
            const auto text = body["before_uuid"].get<std::string>();
            if (!text.empty() && text.size() < 19 && std::all_of(text.begin(), text.end(), ::isdigit)) {
                before = std::stoll(text);
            }
        }
        // Out-of-range limits are pulled into 1..200: a limit of 500 becomes 200 and 0 becomes 1;
        // the default is 50.
        const auto limit = static_cast<int>(std::clamp<int64_t>(optionalInt(body, "limit", 50), 1, 200));
        GroupActing a(call);
        const auto g = a.local(body);
        return Reply::ok(static_cast<int64_t>(a.sync.pullBefore(g, before, limit)));
    });
}

}  // namespace

void registerGroupArea(Registries& registries) {
    registerMembershipMethods(registries.methods);
    registerHistoryMethods(registries.methods);
    registerGroupLinkMethods(registries.methods);
    registerGroupReadMethods(registries.methods);
    registerGroupNotices(registries.envelopes);
    // The group logs change only through the relay; what waits for a time is a link's expiry or a
    // poll's close that this account's device signs once it has passed, and a renewal put off.
    registries.envelopes.addRoundHook([](Context& context, Account& account) -> std::optional<int64_t> {
        // Round hooks run for accounts in general; only the account that is the context's shared
        // account polls its groups, and every other account returns nullopt.
        auto shared = context.account();
        if (shared && shared.get() == &account) {
            // pollRound's result is passed back as is, including an empty result.
            return GroupSync(context, shared).pollRound();
        }
        return std::nullopt;
    });
}

}  // namespace corvane::core
