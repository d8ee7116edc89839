// Reading groups: the local copy for the screens ("storage."), the relay's lists ("storage.http.",
// "http.getMyGroups"), and the notices of users outside a group's log.
#include <algorithm>

#include "base/log.h"
#include "groups/group_acting.h"
#include "relay/envelope_registry.h"
#include "relay/relay.h"
#include "social/social_notice.h"
#include "system/account.h"
#include "system/context.h"
#include "system/method_registry.h"

namespace corvane::core {

namespace {

// The members of one status by the group's signed log, named by their own signed profiles.
nlohmann::json memberList(GroupActing& a, const GroupState& state, const std::string& status) {
    auto out = nlohmann::json::array();
    for (const auto& [id, m] : state.membersWith(status)) {
        const auto user = a.sync.shownUser(id);
        out.push_back(GroupStore::memberJson(
            {id, m.role, m.status, m.joinSeq, user.value("nickname", ""), user.value("avatar_url", "")}));
    }
    return out;
}

void receiveNotice(Context& context, Account& account, const Envelope& envelope) {
    const auto notice = openNotice(envelope, account.userId());
    auto shared = context.account();
    if (!notice || !shared || shared.get() != &account) {
        logDebug("groups", "dropped a notice that does not verify");
        return;
    }
    const auto type = notice->value("type", "");
    const auto sgid = notice->value("server_group_id", "");
    GroupSync sync(context, shared);
    // Every notice is only a hint: the group's signed log decides what it means.
    const auto state = sync.log().head(sgid);
    const auto* mine = state.member(account.userId());
    if (type == "group_invite") {
        // Told only of an invitation a friend made, even into a group the account holds already.
        if (!sync.letInByFriend(sgid)) {
            return;
        }
        const auto local = sync.refresh(sgid);
        context.events().pushJson(
            "groupInviteReceived",
            {{"group_name", local.name}, {"inviter_nickname", sync.named(envelope.sender).name}});
    } else if (type == "join_request" || type == "join_processed" || type == "join_withdrawn") {
        const auto taken = mine && mine->admin() ? sync.taken(sgid) : std::nullopt;
        if (!taken) {
            return;
        }
        const auto& local = *taken;
        const auto requester = notice->value("requester_id", "");
        const auto waiting = [&] {
            const auto pending = sync.rules().pendingRequests(account.userId(), sgid);
            return std::any_of(pending.begin(), pending.end(),
                               [&](const auto& r) { return r.requesterId == requester; });
        };
        // A withdrawal is believed only from the requester himself, once his request is gone.
        if (type == "join_withdrawn" && (envelope.sender != requester || waiting())) {
            return;
        }
        context.events().push("groupLoadFromDB", local.localId);
        if (type != "join_request") {
            context.events().pushJson("groupJoinRequestProcessed", {{"local_group_id", local.localId}});
        } else if (waiting()) {
            context.events().pushJson("groupJoinRequest",
                                      {{"requester_id", requester}, {"local_group_id", local.localId}});
        }
    } else if (type == "join_approved") {
        // The account's own application made the local group; an approval of one it never made
        // brings it in only as any other change would.
        if (!mine || !mine->joined() || !sync.taken(sgid)) {
            return;
        }
        const auto local = sync.refresh(sgid);
        context.events().pushJson("groupJoinApproved", {{"local_group_id", local.localId}});
    } else if (type == "join_rejected") {
        const auto requests = sync.rules().myRequests(account.userId());
        if (std::none_of(requests.begin(), requests.end(),
                         [&](const auto& r) { return r.serverGroupId == sgid && r.status == "rejected"; })) {
            return;
        }
        const auto local = sync.taken(sgid);
        if (local) {
            context.events().pushJson("groupJoinRejected", {{"local_group_id", local->localId}});
        }
    }
}

}  // namespace

void registerGroupNotices(EnvelopeRegistry& envelopes) {
    envelopes.add(kGroupNoticeKind, receiveNotice);
}

void registerGroupReadMethods(MethodRegistry& methods) {
    methods.add("storage.getGroupPageInfo", {}, [](Call& call) {
        GroupActing a(call);
        const auto g = a.localFromText();
        const bool admin = g.myStatus == GroupRules::kJoined && (g.myRole == "owner" || g.myRole == "admin");
        return Reply::ok({{"group_info", g.infoJson()},
                          {"my_member_info", {{"role", g.myRole}, {"status", g.myStatus}}},
                          {"pending_request_count", admin ? a.sync.rules().pendingCount(g.serverId) : 0}});
    });
    methods.add("storage.getGroupMembersPaged", {}, [](Call& call) {
        const auto body = call.object();
        const auto offset = std::max<int64_t>(0, optionalInt(body, "offset", 0));
        const auto limit = std::clamp<int64_t>(optionalInt(body, "limit", 30), 1, 10000);
        const auto query = body.contains("query") ? requireString(body, "query") : std::string();
        GroupActing a(call);
        const auto g = a.local(body);
        return Reply::ok(a.sync.store().membersPage(g.localId, offset, limit, query));
    });
    methods.add("storage.http.getGroupJoinedMemberMap", {}, [](Call& call) {
        GroupActing a(call);
        const auto g = a.localFromText();
        a.sync.refresh(g.serverId);
        auto out = nlohmann::json::object();
        for (const auto& m : a.sync.store().members(g.localId, GroupRules::kJoined)) {
            out[m.userId] = GroupStore::memberJson(m);
        }
        return Reply::ok(std::move(out));
    });
    methods.add("storage.http.getGroupMemberList", {}, [](Call& call) {
        GroupActing a(call);
        const auto g = a.localFromText();
        return Reply::ok(memberList(a, a.sync.requireJoined(g.serverId), GroupRules::kJoined));
    });
    methods.add("storage.http.getBannedGroupMembers", {}, [](Call& call) {
        GroupActing a(call);
        const auto g = a.localFromText();
        const auto state = a.sync.requireJoined(g.serverId);
        if (!state.admin(a.me())) {
            throw MethodError(kCodeFailed, "Only the group owner or an admin can do this");
        }
        return Reply::ok(memberList(a, state, GroupRules::kBanned));
    });
    methods.add("http.getMyGroups", {}, [](Call& call) {
        GroupActing a(call);
        auto out = nlohmann::json::array();
        for (const auto& [sgid, m] : a.sync.rules().membershipsOf(a.me())) {
            // The relay's rows point at the groups; a group the account does not hold is taken only
            // as its log lets the account in, and read for that again only once its log has grown:
            // rows anyone writes cost a reading of their log once, not at every call.
            const bool held = a.sync.store().byServerId(sgid).has_value();
            const int64_t last = held ? 0 : a.sync.log().lastId(sgid);
            if (!held && a.sync.store().notTakenAt(sgid, last)) {
                continue;
            }
            if (!a.sync.taken(sgid)) {
                a.sync.store().noteNotTaken(sgid, last);
                continue;
            }
            const auto local = a.sync.refresh(sgid);
            if (local.myStatus == GroupRules::kJoined && local.status == "active") {
                out.push_back(local.simpleJson());
            }
        }
        return Reply::ok(std::move(out));
    });
}

}  // namespace corvane::core
