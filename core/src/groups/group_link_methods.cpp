// Invitation links and join requests. A link is judged by the group's signed log: what the invitation
// JSON says of its type is for display only, and the relay's record of it only mirrors the log.
#include "groups/group_acting.h"
#include "relay/relay.h"
#include "store/joined_transaction.h"
#include "system/account.h"
#include "system/method_registry.h"

namespace corvane::core {

namespace {

int64_t requestIdOf(const nlohmann::json& body) {
    const auto& id = requireValue(body, "request_id");
    if (!id.is_number_integer()) {
        throw MethodError(kCodeBadRequest, "\"request_id\" must be an integer");
    }
    return id.get<int64_t>();
}

std::string linkJsonOf(const nlohmann::json& body) {
    return requireString(body, "link_json");
}

// The account withdraws its applications to `groups` at once; the admins of each group whose request
// was still waiting are told, so that their counts and lists of requests drop it.
void withdrawApplications(GroupActing& a, const std::vector<std::string>& groups) {
    std::vector<std::string> withdrawn;
    {
        JoinedTransaction tx(a.sync.relay().database(), a.call.account().database());
        for (const auto& sgid : groups) {
            if (a.sync.rules().withdraw(a.me(), sgid)) {
                withdrawn.push_back(sgid);
            }
            a.sync.store().dropApplication(sgid);
        }
        tx.commit();
    }
    for (const auto& sgid : withdrawn) {
        a.tellAdmins(sgid, "join_withdrawn", {{"requester_id", a.me()}});
    }
}

}  // namespace

void registerGroupLinkMethods(MethodRegistry& methods) {
    methods.add("chat.createInviteLink", {}, [](Call& call) {
        const auto body = call.object();
        const auto type = requireString(body, "link_type");
        const auto& expiry = requireValue(body, "expiry_seconds");
        if (!expiry.is_number_integer()) {
            throw MethodError(kCodeBadRequest, "\"expiry_seconds\" must be an integer");
        }
        GroupActing a(call);
        const auto g = a.local(body);
        GroupRules::Link link;
        GroupState info;
        {
            // The link holds once it is signed into the log: the relay's record is only its cache.
            JoinedTransaction tx(a.sync.relay().database(), a.call.account().database());
            link = a.sync.rules().createLink(a.me(), g.serverId, type, expiry.get<int64_t>());
            info = a.sync.change(
                g.serverId, "link",
                {{"link_id", link.linkId}, {"type", link.linkType}, {"expire_at", link.expireAt}});
            tx.commit();
        }
        return Reply::ok(invitationLinkText({{"link_id", link.linkId},
                                             {"server_group_id", link.serverGroupId},
                                             {"link_type", link.linkType},
                                             {"group_name", info.name},
                                             {"group_avatar", info.avatar},
                                             {"expire_at", link.expireAt}}));
    });
    methods.add("chat.getInviteLinkInfo", {}, [](Call& call) {
        const auto json = linkJsonOf(call.object());
        GroupActing a(call);
        const auto row = a.sync.rules().liveLink(json);
        // What the link is and whether it still holds, by the group's signed log.
        const auto g = a.sync.state(row.serverGroupId);
        const auto link = g.links.find(row.linkId);
        if (g.status != "active" || link == g.links.end() || !g.admin(link->second.creatorId) ||
            (link->second.expireAt != 0 && call.context().clock().nowMs() >= link->second.expireAt)) {
            throw MethodError(kCodeFailed, "This invite link is invalid or has expired");
        }
        const auto* mine = g.member(a.me());
        // A banned user is told so before applying, not offered a button the relay would refuse.
        if (mine && mine->status == GroupRules::kBanned) {
            throw MethodError(kCodeFailed, "You are banned from this group");
        }
        // "expire_time": milliseconds since the epoch, 0 for a link that never expires.
        return Reply::ok({{"server_group_id", g.serverGroupId},
                          {"group_name", g.name},
                          {"group_avatar", g.avatar},
                          {"member_count", g.joinedCount()},
                          {"link_type", link->second.type},
                          {"expire_time", link->second.expireAt},
                          {"is_member", mine && mine->joined()}});
    });
    methods.add("chat.applyToJoinGroup", {}, [](Call& call) {
        const auto json = linkJsonOf(call.object());
        GroupActing a(call);
        GroupRules::Applied applied;
        {
            JoinedTransaction tx(a.sync.relay().database(), a.call.account().database());
            applied = a.sync.rules().apply(a.me(), json);
            const auto& sgid = applied.link.serverGroupId;
            if (applied.joined) {
                a.sync.change(sgid, "join_link", {{"link_id", applied.link.linkId}});
            } else {
                // An admin's approval signed after this lets the account in, until it withdraws.
                a.sync.store().noteApplication(sgid, a.sync.log().lastId(sgid));
            }
            tx.commit();
        }
        const auto& sgid = applied.link.serverGroupId;
        // Applying is the account's own step toward the group: the local group it answers to is made
        // here, before anyone approves.
        a.sync.store().ensure(sgid);
        const auto local = a.sync.refresh(sgid);
        if (applied.joined) {
            call.context().events().pushJson("groupJoinedViaLink", {{"group_name", local.name}});
        } else {
            a.tellAdmins(sgid, "join_request", {{"requester_id", a.me()}});
        }
        return Reply::ok();
    });
    methods.add("chat.getPendingJoinRequests", {}, [](Call& call) {
        const auto body = call.object();
        GroupActing a(call);
        const auto g = a.local(body);
        auto out = nlohmann::json::array();
        for (const auto& r : a.sync.rules().pendingRequests(a.me(), g.serverId)) {
            const auto user = a.sync.shownUser(r.requesterId);
            out.push_back({{"id", r.id},
                           {"requester_id", r.requesterId},
                           {"request_time", r.requestTime},
                           {"nickname", user.value("nickname", "")},
                           {"avatar_url", user.value("avatar_url", "")}});
        }
        return Reply::ok(std::move(out));
    });
    for (const bool approve : {true, false}) {
        methods.add(approve ? "chat.approveJoinRequest" : "chat.rejectJoinRequest", {},
                    [approve](Call& call) {
                        const auto body = call.object();
                        const auto id = requestIdOf(body);
                        GroupActing a(call);
                        const auto g = a.local(body);
                        GroupRules::JoinRequest r;
                        a.run(g.serverId, [&] {
                            if (approve) {
                                r = a.sync.rules().approve(a.me(), g.serverId, id);
                                a.sync.change(g.serverId, "approve", {{"user", r.requesterId}});
                            } else {
                                r = a.sync.rules().reject(a.me(), g.serverId, id);
                            }
                        });
                        a.tell(r.requesterId, approve ? "join_approved" : "join_rejected", g.serverId);
                        a.tellAdmins(g.serverId, "join_processed");
                        call.context().events().pushJson("groupJoinRequestProcessed",
                                                         {{"local_group_id", g.localId}});
                        return Reply::ok();
                    });
    }
    methods.add("chat.ignoreJoinRequest", {}, [](Call& call) {
        const auto id = requestIdOf(call.object());
        GroupActing a(call);
        // The request's own group decides who may ignore it; the requester is not told. Judging it
        // reads the account's copy of the log, so the account's connection is taken first.
        GroupRules::JoinRequest r;
        {
            JoinedTransaction tx(a.sync.relay().database(), call.account().database());
            r = a.sync.rules().ignore(a.me(), id);
            tx.commit();
        }
        a.tellAdmins(r.serverGroupId, "join_processed");
        if (const auto local = a.sync.taken(r.serverGroupId)) {
            call.context().events().pushJson("groupJoinRequestProcessed",
                                             {{"local_group_id", local->localId}});
        }
        return Reply::ok();
    });
    methods.add("chat.getMyGroupApplications", {}, [](Call& call) {
        GroupActing a(call);
        auto out = nlohmann::json::array();
        for (const auto& r : a.sync.rules().myRequests(a.me())) {
            // A request row is anyone's to write: one of a group the account never applied to (its
            // application made the local group) is not the account's.
            const auto local = a.sync.taken(r.serverGroupId);
            if (!local) {
                continue;
            }
            const auto g = a.sync.rules().group(r.serverGroupId);
            out.push_back({{"group_name", g.name},
                           {"local_group_id", local->localId},
                           {"status", r.status},
                           {"request_time", r.requestTime}});
        }
        return Reply::ok(std::move(out));
    });
    methods.add("chat.deleteMyGroupApplication", {}, [](Call& call) {
        GroupActing a(call);
        const auto g = a.local(call.object());
        withdrawApplications(a, {g.serverId});
        return Reply::ok();
    });
    methods.add("chat.batchDeleteMyGroupApplications", {}, [](Call& call) {
        const auto ids = requireStringArray(call.object(), "local_group_ids");
        GroupActing a(call);
        std::vector<std::string> groups;
        groups.reserve(ids.size());
        for (const auto& id : ids) {
            groups.push_back(a.sync.store().require(id).serverId);
        }
        withdrawApplications(a, groups);
        return Reply::ok();
    });
}

}  // namespace corvane::core
