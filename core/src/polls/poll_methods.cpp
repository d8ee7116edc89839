// Polls in groups: sending one into a group ("net.sendPollChat"), voting, closing and reading them
// ("poll."), and the group's poll list ("storage.pollList"). Every member counts for itself from the
// group log (PollLedger), and its copy of the poll message follows its own count.
#include <algorithm>

#include "crypto/random_text.h"
#include "groups/group_log.h"
#include "groups/group_sync.h"
#include "messaging/messenger.h"
#include "polls/poll_copies.h"
#include "polls/poll_ledger.h"
#include "polls/poll_ring.h"
#include "polls/poll_rules.h"
#include "relay/relay.h"
#include "store/database.h"
#include "store/joined_transaction.h"
#include "system/account.h"
#include "system/context.h"
#include "system/registries.h"

namespace corvane::core {

namespace {

struct PollActing {
    Call& call;
    GroupSync sync;
    PollLedger ledger;

    explicit PollActing(Call& c)
        : call(c), sync(c.context(), c.sharedAccount()), ledger(c.account().database()) {}

    int64_t now() const { return call.context().clock().nowMs(); }

    // The poll of a request as this account counts it, in the given group when one is named, with the
    // caller a joined member of it by the group's log, and read up to the log's end. An empty group id
    // names none: a group's poll list addresses its polls by sender and poll id alone, and the poll's
    // own signed message says which group it belongs to.
    PollLedger::Rules joinedPoll(const nlohmann::json& body) {
        const auto sender = requireString(body, "sender_id");
        const auto pollId = requireString(body, "poll_id");
        auto poll = ledger.require(sender, pollId);
        if (body.contains("local_group_id") && !requireString(body, "local_group_id").empty()) {
            const auto local = sync.store().require(requireString(body, "local_group_id"));
            if (local.serverId != poll.serverGroupId) {
                throw MethodError(kCodeFailed, "Poll not found");
            }
        }
        sync.requireJoined(poll.serverGroupId);
        sync.catchUp(poll.serverGroupId);
        return ledger.require(sender, pollId);
    }

    void changed(const PollLedger::Rules& poll) {
        Messenger messenger(call.context(), call.sharedAccount());
        refreshPollCopy(call.context(), call.account(), messenger, poll.senderId, poll.pollId);
    }

    // A vote into the log: signed by the voter in a public poll, ring-signed over the members the log
    // holds in an anonymous one, so that it names nobody; counted here at once.
    void vote(const PollLedger::Rules& poll, int64_t option) {
        const auto myKey = voterKeyOf(call.account().identity(), poll);
        if (!poll.openAt(now())) {
            throw MethodError(kCodeFailed, "This poll is closed");
        }
        if (option < 0 || option >= static_cast<int64_t>(poll.options.size())) {
            throw MethodError(kCodeBadRequest, "No such option");
        }
        const nlohmann::json ref = {
            {"poll_sender_id", poll.senderId}, {"poll_id", poll.pollId}, {"option_index", option}};
        // Refused before anything is written when this account's own count already holds the vote.
        const auto counted = ledger.content(poll, myKey, now());
        for (const auto& mine : counted["my_votes"]) {
            if (mine == option || !poll.multiSelect) {
                throw MethodError(
                    kCodeFailed, mine == option ? "You already chose this option" : "You have already voted");
            }
        }
        const auto local = sync.store().byServerId(poll.serverGroupId);
        GroupLog::Posted posted;
        if (!poll.anonymous()) {
            posted = sync.postMessage(local->localId, "vote", ref, false);
        } else {
            posted = sync.log().appendAnonymous(
                poll.serverGroupId, kAnonymousVote,
                [&](const GroupState& state, int64_t epoch, int64_t sentAt) {
                    auto payload = ref;
                    payload["server_group_id"] = poll.serverGroupId;
                    payload["kind"] = kAnonymousVote;
                    payload["epoch"] = epoch;
                    payload["sent_at"] = sentAt;
                    const auto sig = ringSign(call.account().identity(), ringOf(state.joinedIds()),
                                              pollScope(poll), payload.dump());
                    if (!sig) {
                        throw MethodError(kCodeFailed, "You are not a member of this group");
                    }
                    payload["ring_sig"] = sig->toBase64();
                    return payload;
                });
        }
        // A close another device signed in after this account last read the log and before its vote
        // leaves the vote out for every reader: then the log decides for this account too.
        if (sync.log().holdsKindBetween(poll.serverGroupId, "poll_close", local->logCursor, posted.id)) {
            sync.catchUp(poll.serverGroupId);
            const auto mine = ledger.content(poll, myKey, now())["my_votes"];
            if (std::find(mine.begin(), mine.end(), option) == mine.end()) {
                throw MethodError(kCodeFailed, "This poll is closed");
            }
            return;
        }
        ledger.count(poll, myKey, option, now());
    }
};

}  // namespace

void registerPollArea(Registries& registries) {
    auto& methods = registries.methods;
    methods.add("net.sendPollChat", {}, [](Call& call) {
        const auto body = call.object();
        const auto localId = requireString(body, "local_group_id");
        PollActing a(call);
        auto poll = PollRules(a.sync.relay(), a.now()).checked(body);
        const auto local = a.sync.store().require(localId);
        a.sync.checkCanSend(localId);
        const auto pollId = randomHex(16);
        PollLedger::Rules rules{a.sync.me(),      pollId,       local.serverId, poll.title,
                                poll.description, poll.options, poll.mode,      poll.multiSelect,
                                poll.closeTime,   a.now(),      false};
        // The rules every member counts by travel in the signed poll message itself.
        a.ledger.keep(rules);
        Messenger messenger(call.context(), call.sharedAccount());
        nlohmann::json content = {{"text", poll.title}, {"poll", a.ledger.content(rules, "", a.now())}};
        const auto sent = messenger.sendComposed(localId, "G", "poll", content, pollId);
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
        a.vote(poll, option.get<int64_t>());
        a.changed(poll);
        return Reply::ok();
    });
    methods.add("poll.close", {}, [](Call& call) {
        const auto body = call.object();
        requireString(body, "local_group_id");
        PollActing a(call);
        const auto poll = a.joinedPoll(body);
        if (poll.senderId != a.sync.me()) {
            throw MethodError(kCodeFailed, "Only the poll's creator can close it");
        }
        if (poll.closed) {
            throw MethodError(kCodeFailed, "This poll is closed");
        }
        const auto local = a.sync.store().byServerId(poll.serverGroupId);
        a.sync.postMessage(local->localId, "poll_close",
                           {{"poll_sender_id", poll.senderId}, {"poll_id", poll.pollId}}, false);
        a.ledger.close(poll);
        a.changed(poll);
        return Reply::ok();
    });
    methods.add("poll.getDetail", {}, [](Call& call) {
        const auto body = call.object();
        PollActing a(call);
        const auto poll = a.joinedPoll(body);
        return Reply::ok(a.ledger.content(poll, voterKeyOf(call.account().identity(), poll), a.now()));
    });
    methods.add("poll.getVoters", {}, [](Call& call) {
        const auto body = call.object();
        PollActing a(call);
        const auto poll = a.joinedPoll(body);
        const auto offset = std::max<int64_t>(0, optionalInt(body, "offset", 0));
        const auto limit = std::clamp<int64_t>(optionalInt(body, "limit", 20), 1, 500);
        return Reply::ok(a.ledger.voters(poll, optionalInt(body, "option_index", 0), offset, limit));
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
