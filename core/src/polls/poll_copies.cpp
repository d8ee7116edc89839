/*
 * Reads a group log's poll entries into the account's PollLedger and keeps the stored poll message
 * in step with the ledger's count. readPollEntry wraps readOrThrow so that peer-input and JSON
 * errors are logged rather than thrown. readOrThrow either keeps a poll's rules from a "message"
 * entry, or checks a close or vote against rules kept earlier and then calls refreshPollCopy,
 * which rewrites the message's "poll" object. signPollCloseSeen is the writing side: once a
 * watched close time has passed, it catches up the log, rechecks the kept rules and posts a
 * "poll_close" entry.
 */
#include "polls/poll_copies.h"

#include "base/log.h"
#include "crypto/peer_json.h"
#include "groups/group_log.h"
#include "groups/group_store.h"
#include "groups/group_sync.h"
#include "messaging/messenger.h"
#include "polls/poll_ledger.h"
#include "polls/poll_ring.h"
#include "system/account.h"
#include "system/context.h"

namespace corvane::core {

void refreshPollCopy(Context& context, Account& account, Messenger& messenger, const std::string& senderId,
                     const std::string& pollId) {
    // The poll id is the poll message's client message id, so the same sender and id locate both
    // the stored message and the ledger's rules.
    auto m = messenger.store().find(senderId, pollId);
    PollLedger ledger(account.database());
    const auto rules = ledger.find(senderId, pollId);
    if (!m || m->contentType != "poll" || !rules) {
        return;
    }
    // Parsing without exceptions yields a discarded value for bad text, which fails is_object, so
    // the poll object is still written into a fresh object.
    auto content = nlohmann::json::parse(m->content, nullptr, false);
    if (!content.is_object()) {
        content = nlohmann::json::object();
    }
    // The account's own votes are looked up under its voter key: its user id, or in an anonymous
    // poll its key image.
    content["poll"] = ledger.content(*rules, voterKeyOf(account.identity(), *rules), context.clock().nowMs());
    // Comparing the dumps skips the store write and the announce when the count left the message
    // unchanged.
    if (content.dump() == m->content) {
        return;
    }
    m->content = content.dump();
    messenger.store().update(*m);
    messenger.announce({*m});
}

namespace {

void readOrThrow(Context& context, Account& account, Messenger& messenger, const GroupState& at,
                 const GroupEntry& entry, const OpenedEntry& opened) {
    const auto& p = opened.payload;
    PollLedger ledger(account.database());
    if (entry.kind == "message") {
        const auto content = parsePeerObject(peerText(p, "content", 64 * 1024));
        const auto pollId = peerText(p, "client_message_id", 64);
        const auto rules = content && content->contains("poll")
                               ? PollLedger::rulesOf((*content)["poll"], entry.senderId, pollId,
                                                     entry.serverGroupId, opened.sentAt)
                               : std::nullopt;
        if (!rules) {
            logDebug("polls", "dropped a poll whose rules are not readable");
            return;
        }
        ledger.keep(*rules);
        // Watched by the devices that may say it closed.
        if (rules->closeTime != 0 && (at.admin(account.userId()) || rules->senderId == account.userId())) {
            GroupStore(account.database())
                .watchDeadline(
                    {entry.serverGroupId, "poll", rules->senderId + "\n" + rules->pollId, rules->closeTime});
        }
        return;
    }
    const auto rules = ledger.find(peerText(p, "poll_sender_id", 128), peerText(p, "poll_id", 64));
    // A close or vote names a poll by sender and id; one whose kept rules belong to another group
    // is not touched by this group's log.
    if (!rules || rules->serverGroupId != entry.serverGroupId) {
        logDebug("polls", "dropped a vote for a poll this account does not hold");
        return;
    }
    // An index outside the poll's options, including the default -1, is refused later by count as
    // "No such option".
    const auto option = peerInt(p, "option_index", -1, -1, 1024);
    std::string why;
    if (entry.kind == "poll_close") {
        // The creator's close at any time; the owner's or an admin's once the poll's own close time
        // has passed by its signer's clock: what a watching device saw, and every reader takes it at
        // this place in the log.
        const bool seenClosed =
            at.admin(entry.senderId) && rules->closeTime != 0 && opened.sentAt >= rules->closeTime;
        if (entry.senderId != rules->senderId && !seenClosed) {
            logDebug("polls", "dropped a close by someone other than the poll's creator");
            return;
        }
        // Once closed is set, count refuses every later vote through openAt, whatever time the
        // vote names.
        ledger.close(*rules);
    } else if (entry.kind == "vote") {
        // A public vote under its signer's name; an anonymous poll takes none.
        why = rules->anonymous() ? "named vote" : ledger.count(*rules, entry.senderId, option, opened.sentAt);
    } else if (entry.kind == kAnonymousVote) {
        // The ring signature covers the payload without its own field, so that field is erased
        // before the payload is dumped for verifying.
        auto unsigned_ = p;
        unsigned_.erase("ring_sig");
        // The ring is the members joined at this log position, so a vote signed over another
        // membership does not verify.
        const auto ring = ringOf(at.joinedIds());
        const auto sig = RingSignature::fromBase64(peerText(p, "ring_sig", 64 * 1024 * 1024), ring.size());
        if (!rules->anonymous() || !sig || !ringVerify(*sig, ring, pollScope(*rules), unsigned_.dump())) {
            logDebug("polls", "dropped an anonymous vote that no member's ring signature holds");
            return;
        }
        // Counting under the key image puts every anonymous vote of one member on one key, so the
        // already-voted and already-chosen checks still apply.
        why = ledger.count(*rules, anonymousVoterKey(sig->image), option, opened.sentAt);
    }
    // Any refusal from count drops the entry without a refresh; a close leaves why empty and goes
    // on to refresh.
    if (!why.empty()) {
        logDebug("polls", "dropped a vote the poll's rules do not take");
        return;
    }
    refreshPollCopy(context, account, messenger, rules->senderId, rules->pollId);
}

}  // namespace

void readPollEntry(Context& context, Account& account, Messenger& messenger, const GroupState& at,
                   const GroupEntry& entry, const OpenedEntry& opened) {
    // One bad poll entry never stops the reading of the entries after it, nor of other groups.
    try {
        readOrThrow(context, account, messenger, at, entry, opened);
    } catch (const PeerInputError&) {
        logDebug("polls", "dropped a poll entry that is not readable");
    } catch (const nlohmann::json::exception&) {
        logDebug("polls", "dropped a poll entry that is not readable");
    }
}

void signPollCloseSeen(GroupSync& sync, const std::string& sgid, const std::string& ref) {
    // A ref without the newline separator names no poll and is ignored.
    const auto cut = ref.find('\n');
    if (cut == std::string::npos) {
        return;
    }
    PollLedger ledger(sync.account().database());
    // Read up to the log's end first: another watching device may have signed the close already.
    sync.catchUp(sgid);
    const auto rules = ledger.find(ref.substr(0, cut), ref.substr(cut + 1));
    const int64_t now = sync.log().nowMs();
    // Returns when the poll is unknown, already closed (as after reading another device's close),
    // untimed, not yet due by the log's clock, or in another group.
    if (!rules || rules->closed || rules->closeTime == 0 || now < rules->closeTime ||
        rules->serverGroupId != sgid) {
        return;
    }
    const auto state = sync.requireJoined(sgid);
    // The admin check uses the membership state read after catching up.
    if (rules->senderId != sync.me() && !state.admin(sync.me())) {
        return;
    }
    const auto local = sync.store().byServerId(sgid);
    if (!local) {
        return;
    }
    sync.postMessage(local->localId, "poll_close",
                     {{"poll_sender_id", rules->senderId}, {"poll_id", rules->pollId}}, false);
    sync.catchUp(sgid);
}

}  // namespace corvane::core
