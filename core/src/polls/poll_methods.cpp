// Polls in groups: sending one into a group ("net.sendPollChat"), voting, closing and reading them
// ("poll."), and the group's poll list ("storage.pollList"). The relay counts; every member's copy of
// the poll message follows the counts through the relay's hints in the group log.
#include <algorithm>

#include "crypto/random_text.h"
#include "groups/group_log.h"
#include "groups/group_sync.h"
#include "messaging/messenger.h"
#include "polls/poll_copies.h"
#include "polls/poll_rules.h"
#include "relay/relay.h"
#include "store/database.h"
#include "store/joined_transaction.h"
#include "system/account.h"
#include "system/areas.h"
#include "system/context.h"

namespace corvane::core {

namespace {

struct PollActing {
    Call& call;
    GroupSync sync;
    PollRules polls;

    explicit PollActing(Call& c)
        : call(c), sync(c.context(), c.sharedAccount()), polls(sync.relay(), c.context().clock().nowMs()) {}

    // The poll of a request, in the given group when one is named, and the caller a joined member of it.
    // An empty group id names none: a group's poll list addresses its polls by sender and poll id
    // alone, and the poll's own record says which group it belongs to.
    PollRules::Poll joinedPoll(const nlohmann::json& body) {
        const auto poll = polls.find(requireString(body, "sender_id"), requireString(body, "poll_id"));
        if (body.contains("local_group_id") && !requireString(body, "local_group_id").empty()) {
            const auto local = sync.store().require(requireString(body, "local_group_id"));
            if (local.serverId != poll.serverGroupId) {
                throw MethodError(kCodeFailed, "Poll not found");
            }
        }
        sync.requireJoined(poll.serverGroupId);
        return poll;
    }

    void changed(const PollRules::Poll& poll) {
        GroupLog::appendHint(sync.relay(), call.context().clock().nowMs(), poll.serverGroupId, "poll_update",
                             {{"sender_id", poll.senderId}, {"poll_id", poll.pollId}});
        Messenger messenger(call.context(), call.sharedAccount());
        refreshPollCopy(call.context(), call.account(), messenger, sync.relay(), poll.senderId, poll.pollId);
    }
};

}  // namespace

void registerPollArea(Registries& registries) {
    auto& methods = registries.methods;
    methods.add("net.sendPollChat", {}, [](Call& call) {
        const auto body = call.object();
        const auto localId = requireString(body, "local_group_id");
        PollActing a(call);
        auto poll = a.polls.checked(body);
        const auto local = a.sync.store().require(localId);
        a.sync.checkCanSend(localId);
        poll.senderId = a.sync.me();
        poll.pollId = randomHex(16);
        poll.serverGroupId = local.serverId;
        a.polls.create(poll);
        Messenger messenger(call.context(), call.sharedAccount());
        nlohmann::json content = {{"text", poll.title}, {"poll", a.polls.content(poll, "")}};
        const auto sent = messenger.sendComposed(localId, "G", "poll", content, poll.pollId);
        if (sent.status == "failed") {
            throw MethodError(kCodeFailed, "the poll could not be sent");
        }
        return Reply::ok();
    });
    methods.add("poll.vote", {}, [](Call& call) {
        const auto body = call.object();
        requireString(body, "local_group_id");
        const auto option = requireValue(body, "option_index");
        if (!option.is_number_integer()) {
            throw MethodError(kCodeBadRequest, "\"option_index\" must be an integer");
        }
        PollActing a(call);
        const auto poll = a.joinedPoll(body);
        a.polls.vote(poll, voterKeyFor(call.account().identity(), poll), option.get<int64_t>());
        a.changed(poll);
        return Reply::ok();
    });
    methods.add("poll.close", {}, [](Call& call) {
        const auto body = call.object();
        requireString(body, "local_group_id");
        PollActing a(call);
        const auto poll = a.joinedPoll(body);
        a.polls.close(poll, a.sync.me());
        a.changed(poll);
        return Reply::ok();
    });
    methods.add("poll.getDetail", {}, [](Call& call) {
        const auto body = call.object();
        PollActing a(call);
        const auto poll = a.joinedPoll(body);
        return Reply::ok(a.polls.content(poll, voterKeyFor(call.account().identity(), poll)));
    });
    methods.add("poll.getVoters", {}, [](Call& call) {
        const auto body = call.object();
        PollActing a(call);
        const auto poll = a.joinedPoll(body);
        const auto offset = std::max<int64_t>(0, optionalInt(body, "offset", 0));
        const auto limit = std::clamp<int64_t>(optionalInt(body, "limit", 20), 1, 500);
        return Reply::ok(a.polls.voters(poll, optionalInt(body, "option_index", 0), offset, limit));
    });
    methods.add("storage.pollList", {}, [](Call& call) {
        const auto body = call.object();
        const auto localId = requireString(body, "local_group_id");
        const auto offset = std::max<int64_t>(0, optionalInt(body, "offset", 0));
        const auto limit = std::clamp<int64_t>(optionalInt(body, "limit", 50), 1, 500);
        auto& db = call.account().database();
        Statement st(
            db,
            "SELECT sender_id, client_message_id FROM messages WHERE chat_id = ?1 AND content_type = 'poll'"
            " ORDER BY timestamp DESC, client_message_id DESC LIMIT ?2 OFFSET ?3");
        st.bind(1, localId).bind(2, limit).bind(3, offset);
        auto out = nlohmann::json::array();
        while (st.step()) {
            // The creator is always written: a poll's creator is its message's sender.
            out.push_back(
                {{"sender_id", st.text(0)}, {"client_message_id", st.text(1)}, {"creator_id", st.text(0)}});
        }
        return Reply::ok(std::move(out));
    });
}

}  // namespace corvane::core
