#include "groups/group_sync.h"

#include <algorithm>
#include <limits>

#include "base/log.h"
#include "crypto/content_seal.h"
#include "crypto/peer_json.h"
#include "crypto/random_text.h"
#include "groups/group_message_reader.h"
#include "groups/group_poll_hooks.h"
#include "messaging/messenger.h"
#include "relay/relay.h"
#include "social/profile_signature.h"
#include "social/user_directory.h"
#include "store/joined_transaction.h"
#include "system/account.h"
#include "system/after_commit.h"
#include "system/context.h"
#include "system/reply.h"
#include "system/request.h"

namespace corvane::core {

namespace {
constexpr int kSyncBatch = 500;
// How long a deadline met across a gap in the chain waits before it is tried again.
constexpr int64_t kGapRetryMs = 10'000;
// How often a quiet log is looked at for a change of the chain whose row was cut.
constexpr int64_t kChainLookMs = 60'000;
}  // namespace

GroupSync::GroupSync(Context& context, std::shared_ptr<Account> account)
    : context_(context),
      account_(std::move(account)),
      relay_(context.relay()),
      rules_(*relay_, context.clock().nowMs(), judge()),
      log_(*relay_, *account_, context.clock().nowMs()),
      store_(account_->database()) {}

GroupSync::~GroupSync() = default;

const std::string& GroupSync::me() const {
    return account_->userId();
}

Messenger& GroupSync::messenger() {
    if (!messenger_) {
        messenger_ = std::make_unique<Messenger>(context_, account_);
    }
    return *messenger_;
}

nlohmann::json GroupSync::shownUser(const std::string& userId) {
    const auto user = relay_->findUser(userId);
    return user && user->is_object() ? shownProfile(userId, *user) : nlohmann::json::object();
}

NamedUser GroupSync::named(const std::string& userId) {
    const auto user = shownUser(userId);
    const auto it = user.find("nickname");
    auto name = it != user.end() && it->is_string() ? it->get<std::string>() : std::string();
    return {userId, name.empty() ? userId.substr(0, 8) : name};
}

GroupState GroupSync::state(const std::string& sgid) {
    auto s = log_.head(sgid);
    if (!s.created) {
        throw MethodError(kCodeFailed, "Group not found");
    }
    return s;
}

GroupState GroupSync::requireJoined(const std::string& sgid) {
    auto s = state(sgid);
    if (s.status != "active") {
        throw MethodError(kCodeFailed, "This group has been disbanded");
    }
    if (!s.joined(me())) {
        throw MethodError(kCodeFailed, "You are not a member of this group");
    }
    return s;
}

GroupState GroupSync::change(const std::string& sgid, const std::string& op, nlohmann::json fields) {
    return log_.change(sgid, op, std::move(fields));
}

void GroupSync::saveLocal(LocalGroup local, const GroupState& s, bool withMembers) {
    const auto* mine = s.member(me());
    local.name = s.name;
    local.description = s.description;
    local.avatar = s.avatar;
    local.ownerId = s.ownerId;
    local.memberCount = s.joinedCount();
    local.status = s.created ? s.status : "";
    local.slowModeInterval = s.slowModeInterval;
    local.createTime = s.createTime;
    local.myRole = mine && mine->joined() ? mine->role : "member";
    local.myStatus = mine ? mine->status : "";
    const bool infoChanged = store_.saveInfo(local);
    bool membersChanged = false;
    if (withMembers) {
        std::vector<LocalMember> members;
        for (const auto& [id, m] : s.joinedMembers()) {
            const auto user = shownUser(id);
            members.push_back(
                {id, m.role, m.status, m.joinSeq, user.value("nickname", ""), user.value("avatar_url", "")});
        }
        membersChanged = store_.saveMembers(local.localId, members);
    }
    if (infoChanged) {
        context_.events().push("groupLoadFromDB", local.localId);
        context_.events().push("conversationUpdate", local.localId);
    }
    if (membersChanged) {
        context_.events().push("groupMemberLoadFromDB", local.localId);
    }
}

LocalGroup GroupSync::refresh(const std::string& sgid) {
    catchUp(sgid);
    auto local = *store_.byServerId(sgid);
    saveLocal(local, log_.reading(sgid), true);
    return *store_.byLocalId(local.localId);
}

size_t GroupSync::catchUp(const std::string& sgid, GroupState* reached) {
    const auto found = taken(sgid);
    if (!found) {
        if (store_.byServerId(sgid)) {
            return 0;  // held, but let in again by nobody this account answers to
        }
        throw MethodError(kCodeFailed, "Group not found");
    }
    auto local = *found;
    auto state = log_.reading(sgid);
    // The kept state moves only when it changes; what was read past it changed nothing.
    if (state.seq >= 0) {
        state.throughId = std::max(state.throughId, local.logCursor);
    }
    const int64_t seqBefore = state.seq;
    derivedThisRound_ = false;
    rederive_ = false;
    rereadFrom_ = 0;
    // A new change is a reason to look whether every change the chain took is still where it was
    // met: one cut or moved is written again, to be read with the rest.
    // Read on without that look, the reading would meet the change missing and act on a chain with
    // a gap (start an epoch, sign a deadline): what it kept stands until the next round.
    if (log_.holdsKindBetween(sgid, "change", std::min(state.throughId, local.logCursor),
                              std::numeric_limits<int64_t>::max()) &&
        lookForCutChanges(sgid) == kLookGivenUp) {
        return 0;
    }
    const int64_t last = log_.lastId(sgid);
    const auto window = log_.readWindow();
    own_ = log_.ownChanges(sgid);
    checkMetPlace(local);
    size_t count = 0;
    for (;;) {
        // Outside its membership the account reads only the changes: it holds no key to the rest.
        const bool joined = state.joined(me());
        const auto batch = log_.entries(sgid, state.throughId, 0, kSyncBatch, !joined);
        const size_t read = applyBatch(local, state, batch, joined, window);
        count += read;
        // What a change read here put in another light is read again before anything after it, so
        // that the counts it finds judge what follows.
        if (readAgainNow(state)) {
            count += readAgain(local, rereadFrom_, derivedThrough_, state);
            rereadFrom_ = 0;
        }
        if (batch.empty() || (read == batch.size() && batch.size() < static_cast<size_t>(kSyncBatch) &&
                              state.joined(me()) == joined)) {
            if (state.throughId < last) {
                // Nothing between was of a kind this reading takes: the cursor passes over the rest.
                state.throughId = last;
                store_.advanceCursor(local.localId, last);
            }
            break;
        }
    }
    if (rederive_) {
        JoinedTransaction tx(account_->database());
        deriveThrough(state, state.throughId);
        log_.saveReading(state);
        tx.commit();
    }
    if (rereadFrom_ != 0 && state.gapAt == 0 && derivedThrough_ > rereadFrom_) {
        count += readAgain(local, rereadFrom_, derivedThrough_, state);
    }
    saveLocal(*store_.byLocalId(local.localId), state, state.seq != seqBefore);
    if (reached) {
        *reached = std::move(state);
    }
    return count;
}

size_t GroupSync::applyBatch(const LocalGroup& local, GroupState& state, const std::vector<GroupEntry>& batch,
                             bool joined, const ReadWindow& window) {
    if (batch.empty()) {
        return 0;
    }
    // The entries, the kept state and the cursor past them land in one transaction: a crash keeps all
    // of them or none, and the state (every member) is written once a batch, not once an entry. Their
    // events follow, in order, once all are kept.
    AfterCommit after;
    size_t count = 0;
    {
        JoinedTransaction tx(account_->database());
        bool kept = false;
        for (const auto& entry : batch) {
            kept = applyReadable(local, state, entry, window) || kept;
            state.throughId = entry.id;
            ++count;
            if (state.joined(me()) != joined || readAgainNow(state)) {
                break;  // read on with the other view, or once what was passed is read again
            }
        }
        if (kept) {
            log_.saveReading(state);
        }
        store_.advanceCursor(local.localId, state.throughId);
        tx.commit();
    }
    after.run();
    return count;
}

bool GroupSync::applyReadable(const LocalGroup& local, GroupState& state, const GroupEntry& entry,
                              const ReadWindow& window, Took* took) {
    Took none;
    Took& t = took ? *took : none;
    try {
        bool stored = false;
        const bool kept = apply(local, state, entry, false, &stored, &t, window);
        if (t.entry) {
            noteTaken(entry, t);
        }
        return kept;
    } catch (const PeerInputError&) {
    } catch (const MethodError&) {
    } catch (const nlohmann::json::exception&) {
    }
    logDebug("groups", "dropped a log entry that is not readable");
    return false;
}

std::optional<int64_t> GroupSync::pollRound() {
    actOnDeadlines();
    // However quiet a log stays, what its chain took is looked for there once a minute, in a round
    // something else woke (every write to the shared relay wakes every account's): a row cut while
    // nothing follows holds a reader from the start back until then, not until the next change.
    const auto looked = store_.lookedAtChains();
    // Only the account's own groups: those it made, joined or was let into by a change their signed
    // log holds. The relay's membership rows are anyone's to write, so a round never walks them: a
    // new group is heard of through its signed notice or the account's own step.
    for (const auto& local : store_.all()) {
        const std::string& sgid = local.serverId;
        const auto at = looked.find(sgid);
        if ((at == looked.end() || at->second + kChainLookMs <= log_.nowMs() || at->second > log_.nowMs()) &&
            lookForCutChanges(sgid) == kLookGivenUp) {
            continue;
        }
        if (log_.lastId(sgid) > local.logCursor) {
            GroupState read;
            catchUp(sgid, &read);
            // An epoch sealed without a key for this account is renewed here, by the reader; so is a
            // stale one while an anonymous poll is open, so that no vote ever has to start one.
            // Otherwise the next sender starts it, once for any number of changes before.
            try {
                const bool votes =
                    read.rotationNeeded &&
                    groupPollHooks().anyOpenAnonymous(account_->database(), sgid, context_.clock().nowMs());
                if (log_.renewEpoch(read, votes)) {
                    catchUp(sgid);
                }
            } catch (const MethodError&) {
                logDebug("groups", "the next epoch could not be started; the next send starts it");
            }
        }
    }
    return store_.nextDeadline();
}

void GroupSync::actOnDeadlines() {
    constexpr int kDeadlinesPerRound = 20;
    for (const auto& due : store_.dueDeadlines(log_.nowMs(), kDeadlinesPerRound)) {
        // Acted on once: a step refused now (the account no longer an admin, the poll closed by
        // another device) is not tried again; one that failed otherwise is, next round.
        try {
            if ((due.kind == "link" || due.kind == "poll") && !chainWhole(due.serverGroupId)) {
                // A deadline is dropped only once it is signed (or is no longer this device's to sign):
                // across a gap it waits, what this device took having been written again.
                store_.watchDeadline({due.serverGroupId, due.kind, due.ref, log_.nowMs() + kGapRetryMs});
            } else if (due.kind == "link") {
                signLinkExpired(due.serverGroupId, due.ref);
            } else if (due.kind == "poll" && groupPollHooks().closeSeen) {
                groupPollHooks().closeSeen(*this, due.serverGroupId, due.ref);
            } else if (due.kind == "renew") {
                GroupState read;
                catchUp(due.serverGroupId, &read);
                if (log_.renewEpoch(read, false)) {
                    catchUp(due.serverGroupId);
                }
            }
        } catch (const MethodError&) {
            logDebug("groups", "a passed time could not be acted on");
        } catch (const PeerInputError&) {
            logDebug("groups", "a passed time could not be acted on");
        } catch (const nlohmann::json::exception&) {
            logDebug("groups", "a passed time could not be acted on");
        }
        store_.dropDeadline(due);
    }
}

int GroupSync::lookForCutChanges(const std::string& sgid) {
    store_.noteLookedAtChain(sgid, log_.nowMs());
    try {
        return log_.writeAgainWhatIsMissing(sgid);
    } catch (const HeldByAnotherWriter&) {
        // Given up for this round, whatever it had kept standing: the next round looks again.
        store_.noteLookedAtChain(sgid, log_.nowMs() - kChainLookMs);
        return kLookGivenUp;
    }
}

bool GroupSync::chainWhole(const std::string& sgid) {
    if (log_.head(sgid).gapAt == 0) {
        return true;
    }
    if (lookForCutChanges(sgid) <= 0) {
        return false;
    }
    catchUp(sgid);
    return log_.head(sgid).gapAt == 0;
}

void GroupSync::signLinkExpired(const std::string& sgid, const std::string& linkId) {
    // Said by an owner's or admin's device whose clock passed the expiry: the log then holds that
    // the link is dead, so a join written after this, however it is dated, is refused by every reader.
    const auto s = log_.head(sgid);
    const auto link = s.links.find(linkId);
    if (s.status != "active" || !s.admin(me()) || link == s.links.end() || link->second.expireAt == 0 ||
        log_.nowMs() < link->second.expireAt) {
        return;
    }
    change(sgid, "link_expired", {{"link_id", linkId}});
    catchUp(sgid);
}

void GroupSync::storeMessage(const LocalGroup& group, StoredMessage m,
                             const std::optional<AssetRecord>& asset, const GroupEntry& entry,
                             const std::string& signature, int64_t signedAt, bool historical, bool* stored) {
    m.chatId = group.localId;
    // Capped by the clock as the entry is read, not as the reading began: an entry signed while a
    // long reading was under way was met after its signed time all the same.
    const int64_t readAt = context_.clock().nowMs();
    m.timestamp = std::min(signedAt, readAt);
    m.serverMessageId = std::to_string(entry.id);
    m.serverTs = signedAt;
    m.deliveredAt = std::max(signedAt, readAt);
    m.signature = signature;
    m.fingerprint = ContentSeal::fingerprintOf(signature);
    m.signatureValid = true;
    const bool own = m.senderId == me();
    m.status = own ? "sent" : "received";
    ConversationInfo chat{group.localId, "G", group.name, group.avatar};
    *stored = messenger().acceptGroupMessage(m, asset, chat, !historical && !own);
}

int GroupSync::storeNotes(const LocalGroup& group, const GroupState& after, const GroupChange& c,
                          const GroupEntry& entry, bool historical) {
    namespace sn = system_notes;
    const auto actor = named(c.actor);
    const auto user = [&](const char* key) { return named(c.body.value(key, "")); };
    std::vector<SystemNote> notes;
    if (c.op == "create") {
        notes.push_back(sn::groupCreated(actor));
    } else if (c.op == "invite") {
        notes.push_back(sn::memberInvited(actor, user("user")));
    } else if (c.op == "join_link") {
        const auto link = after.links.find(c.body.value("link_id", ""));
        notes.push_back(
            sn::joinedViaLink(actor, named(link == after.links.end() ? "" : link->second.creatorId)));
    } else if (c.op == "approve") {
        notes.push_back(sn::memberJoined(user("user")));
    } else if (c.op == "leave") {
        notes.push_back(sn::memberLeft(actor));
    } else if (c.op == "remove") {
        std::vector<NamedUser> removed;
        for (const auto& id : c.body["users"]) {
            removed.push_back(named(id.get<std::string>()));
        }
        notes.push_back(sn::membersRemoved(actor, removed));
    } else if (c.op == "set_admin") {
        notes.push_back(c.body["admin"].get<bool>() ? sn::adminPromoted(actor, user("user"))
                                                    : sn::adminRevoked(actor, user("user")));
    } else if (c.op == "info") {
        if (c.body.contains("name")) {
            notes.push_back(sn::nameChanged(actor, after.name));
        }
        if (c.body.contains("description")) {
            notes.push_back(sn::descriptionUpdated(actor));
        }
        if (c.body.contains("avatar")) {
            notes.push_back(sn::avatarChanged(actor));
        }
    } else if (c.op == "slow_mode") {
        notes.push_back(sn::slowModeChanged(actor, after.slowModeInterval));
    } else if (c.op == "dismiss") {
        notes.push_back(sn::disbanded(actor));
    }
    int stored = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        // Written by each member from the signed change itself: the actor it names is the signer, and
        // the change was one the signer was allowed to make.
        StoredMessage m;
        m.chatType = "G";
        m.senderId = c.actor;
        m.clientMessageId = "chg" + std::to_string(entry.id) + "-" + std::to_string(i);
        m.contentType = "system";
        m.content = notes[i].content().dump();
        bool ok = false;
        storeMessage(group, std::move(m), std::nullopt, entry, c.signature, c.time, historical, &ok);
        stored += ok ? 1 : 0;
    }
    return stored;
}

void GroupSync::meetPlace(const LocalGroup& group, const GroupChange& accepted, const GroupEntry& entry,
                          bool outranks) {
    auto mine = own_.find(accepted.seq);
    if (mine == own_.end()) {
        // A change the account made while this reading was under way (a call beside a poll round) was
        // kept with its entry, after the reading took its list: it is met here all the same.
        auto kept = log_.ownChange(group.serverId, accepted.seq);
        if (!kept || kept->metId != 0) {
            return;
        }
        mine = own_.emplace(accepted.seq, std::move(*kept)).first;
    }
    const bool replaced = mine->second.digest != accepted.digest;
    // A rotation is no step of the user's: the next send starts another.
    const bool rotation = mine->second.op == "rotate";
    own_.erase(mine);
    if (!replaced && !rotation) {
        log_.metOwnChange(group.serverId, accepted.seq, entry.id);
        return;
    }
    // An owner's or admin's change outranks any member's at its place: written again, it is the one
    // every reader takes there.
    if (replaced && !rotation && outranks && log_.postOwnChangeAgain(group.serverId, accepted.seq)) {
        return;
    }
    log_.forgetOwnChange(group.serverId, accepted.seq);
    if (replaced && !rotation) {
        tellNotKept(group, accepted.seq, entry, accepted.signature, accepted.time);
    }
}

void GroupSync::checkMetPlace(const LocalGroup& group) {
    std::vector<int64_t> metIds;
    for (const auto& [seq, mine] : own_) {
        if (mine.metId != 0) {
            metIds.push_back(mine.metId);
        }
    }
    // Read in one go: an owner keeps a change met at every place she signed.
    const auto there = log_.changesAt(group.serverId, metIds);
    const auto reading = log_.reading(group.serverId);
    const bool admin = reading.admin(me());
    for (auto it = own_.begin(); it != own_.end();) {
        const auto metId = it->second.metId;
        if (metId == 0) {
            ++it;
            continue;
        }
        const auto found = there.find(metId);
        if (found != there.end() && changeDigestOf(found->second) == it->second.digest) {
            it = own_.erase(it);
            continue;
        }
        // Its row holds something else now. The account is told only when another change holds its
        // place in the chain every reader derives: a row bent unreadable for a while, or moved with
        // the chain unchanged, puts nothing in its place.
        const auto holder = log_.placeOf(group.serverId, it->first);
        if (holder && holder->digest == it->second.digest) {
            log_.metOwnChange(group.serverId, it->first, holder->logId);
        } else if (admin &&
                   (!holder || reading.ownerId == me() || holder->actor == me() ||
                    !reading.admin(holder->actor)) &&
                   log_.postOwnChangeAgain(group.serverId, it->first)) {
            // An owner's or admin's change, written again where its row was taken or deleted, is the
            // one every reader takes at its place.
        } else if (holder) {
            GroupEntry at;
            at.id = holder->logId;
            at.serverGroupId = group.serverId;
            tellNotKept(group, it->first, at, holder->signature, holder->time);
            log_.forgetOwnChange(group.serverId, it->first);
        }
        it = own_.erase(it);
    }
}

void GroupSync::tellNotKept(const LocalGroup& group, int64_t seq, const GroupEntry& entry,
                            const std::string& signature, int64_t signedAt) {
    // The account's call had returned success: its change must not vanish without a word.
    logDebug("groups", "a change this account made was replaced in the log");
    StoredMessage m;
    m.chatType = "G";
    m.senderId = me();
    m.clientMessageId = "unkept" + std::to_string(seq) + "-" + std::to_string(entry.id);
    m.contentType = "system";
    m.content = system_notes::changeNotKept().content().dump();
    bool ok = false;
    storeMessage(group, std::move(m), std::nullopt, entry, signature, signedAt, false, &ok);
}

bool GroupSync::apply(const LocalGroup& group, GroupState& state, const GroupEntry& entry, bool historical,
                      bool* stored, Took* took, const ReadWindow& window) {
    // A verdict by this device's clock alone is kept for every later reading.
    if (historical && entry.kind != "change" && log_.refused(group.serverId, entry.id)) {
        return false;
    }
    // Only an entry that would otherwise be taken is refused for its time, and only that is noted: a
    // change by its place.
    const auto datedAhead = [&](bool ahead, const std::optional<std::string>& digest = std::nullopt) {
        if (ahead && !historical) {
            log_.keepRefusal(group.serverId, entry.id, digest);
        }
        if (ahead) {
            logDebug("groups", "dropped a log entry dated ahead of this device's clock");
        }
        return ahead;
    };
    if (entry.kind == "change") {
        const bool wasJoined = state.joined(me());
        auto change = readGroupChange(entry);
        if (!change) {
            logDebug("groups", "dropped a group change that is not signed by its actor");
            return false;
        }
        // A copy of a change the chain holds is nothing new, whoever wrote it; a change this device
        // refused for its time stays refused wherever its row lies.
        if (log_.holdsCopy(state, *change) || log_.refused(group.serverId, entry.id, change->digest)) {
            return false;
        }
        const int64_t gapAt = state.gapAt;
        bool ahead = false;
        if (!applyGroupChange(state, *change, window, &ahead).empty()) {
            if (!datedAhead(ahead, change->digest) && !historical &&
                GroupLog::claimsOffChain(state, *change)) {
                // The owner or an admin wrote on another chain than this reading's: it is derived again.
                return derive(state, entry);
            }
            logDebug("groups", "dropped a group change its actor may not make");
            return false;
        }
        if (took) {
            took->entry = true;
        }
        if (!historical) {
            change->text = entry.body;
            log_.keepTaken(group.serverId, *change);
            // Written again over a member's or an outsider's change, and the owner's over anyone's:
            // another admin's, first at the place, is the group's, and an admin is told.
            meetPlace(group, *change, entry,
                      state.admin(me()) && (state.ownerId == me() || !state.admin(change->actor)));
            if (change->op == "link" && state.admin(me())) {
                const auto link = state.links.find(change->body.value("link_id", ""));
                if (link != state.links.end() && link->second.expireAt != 0) {
                    store_.watchDeadline({group.serverId, "link", link->first, link->second.expireAt});
                }
            }
        }
        // The change that let the account in or put it out is still its to read.
        if (wasJoined || state.joined(me())) {
            *stored = storeNotes(group, state, *change, entry, historical) > 0;
        }
        // Across a gap the missing change may be this one, and a change written again stands before
        // rows already read: what waited for it follows, and what was passed meanwhile is read again
        // once the chain is whole.
        if (!historical && (gapAt != 0 || change->standsAt < entry.id)) {
            // Nothing before the change it follows stands on this one: a writer's "at" moves the
            // reading back no further.
            const int64_t from =
                gapAt != 0 ? std::min(gapAt, change->standsAt)
                           : std::max(change->standsAt, log_.keptStandsAt(group.serverId, change->seq - 1));
            rereadFrom_ = rereadFrom_ == 0 ? from : std::min(rereadFrom_, from);
            derive(state, entry);
        }
        return true;
    }
    const auto opened = log_.open(entry, state, ReadWindow{});
    if (!opened) {
        logDebug("groups", "dropped a log entry that does not open or verify");
        return false;
    }
    if (datedAhead(!window.admits(opened->sentAt))) {
        return false;
    }
    if (took) {
        took->entry = true;
    }
    const auto& p = opened->payload;
    bool kept = false;
    if (entry.kind == "message") {
        // Slow mode counts from each member's last message as read here, at its signed time or the
        // last change's when that is later: a burst dated back before a change cannot be spread over
        // the time before it.
        int64_t counted = 0;
        if (state.slowModeInterval > 0) {
            auto& m = state.members[entry.senderId];
            counted = std::max(opened->sentAt, state.time);
            m.lastSentAt = std::max(m.lastSentAt, counted);
            kept = true;
        }
        if (took) {
            took->message = true;
            took->sentAt = opened->sentAt;
            took->counted = counted;
        }
        std::optional<AssetRecord> asset;
        auto m = readGroupMessage(p, entry.kind, &asset);
        m.senderId = entry.senderId;
        const bool poll = m.contentType == "poll";
        if (poll) {
            groupPollHooks().readEntry(context_, *account_, messenger(), state, entry, *opened);
        }
        storeMessage(group, std::move(m), asset, entry, opened->signature, opened->sentAt, historical,
                     stored);
        if (poll) {
            groupPollHooks().refreshCopy(context_, *account_, messenger(), entry.senderId,
                                         p.value("client_message_id", ""));
        }
    } else if (entry.kind == "vote" || entry.kind == "poll_close" || entry.kind == kAnonymousVote) {
        groupPollHooks().readEntry(context_, *account_, messenger(), state, entry, *opened);
    } else if (entry.kind == "recall") {
        messenger().applyGroupRecall(entry.senderId, group.localId, peerText(p, "client_message_id", 64),
                                     opened->sentAt);
    } else if (entry.kind == "react") {
        messenger().applyGroupReaction(group.localId, entry.senderId, p, opened->sentAt);
    }
    return kept;
}

bool GroupSync::derive(GroupState& state, const GroupEntry& entry) {
    if (derivedThisRound_) {
        // Once a round: every later reason to derive in it is met by one derivation at its end.
        rederive_ = true;
        return false;
    }
    derivedThisRound_ = true;
    deriveThrough(state, entry.id);
    return true;
}

void GroupSync::deriveThrough(GroupState& state, int64_t entryId) {
    std::vector<GroupChange> chain;
    auto derived = log_.derive(state.serverGroupId, entryId, &chain);
    log_.keepChain(state.serverGroupId, chain);
    chain_ = std::move(chain);
    derivedThrough_ = entryId;
    // What the reading counted of each member's messages holds on any chain.
    for (auto& [id, m] : derived.members) {
        if (const auto* read = state.member(id)) {
            m.lastSentAt = read->lastSentAt;
        }
    }
    state = std::move(derived);
    if (state.gapAt != 0) {
        // A change this device took may be the one missing: written again, the reading meets it next.
        lookForCutChanges(state.serverGroupId);
    }
}

int GroupSync::pullBefore(const LocalGroup& group, int64_t beforeId, int limit) {
    const auto now = log_.reading(group.serverId);
    const auto* mine = now.member(me());
    if (!mine || !mine->joined()) {
        throw MethodError(kCodeFailed, "You are not a member of this group");
    }
    const int64_t before = beforeId > 0 ? beforeId : std::numeric_limits<int64_t>::max();
    auto list = log_.messagesBefore(group.serverId, mine->joinedAt, before, limit);
    std::reverse(list.begin(), list.end());
    int count = 0;
    for (const auto& entry : list) {
        // Held to what the live reading took at that place: a row rewritten since (a message sealed
        // anew under an epoch key its sender still holds), or one the reading refused, stays out.
        if (!wasTaken(entry)) {
            logDebug("groups", "dropped an older log entry the live reading did not take");
            continue;
        }
        try {
            auto at = log_.stateBefore(group.serverId, entry.id);
            bool stored = false;
            apply(group, at, entry, true, &stored, nullptr, log_.readWindow());
            count += stored ? 1 : 0;
        } catch (const std::exception&) {
            logDebug("groups", "dropped a log entry that is not readable");
        }
    }
    return count;
}

void GroupSync::checkCanSend(const std::string& localGroupId) {
    const auto local = store_.require(localGroupId);
    log_.requireCanSend(log_.head(local.serverId), true);
}

GroupLog::Posted GroupSync::postMessage(const std::string& localGroupId, const std::string& kind,
                                        nlohmann::json payload, bool slowModed,
                                        const std::function<void()>& insideTx) {
    const auto local = store_.require(localGroupId);
    return log_.append(local.serverId, kind, std::move(payload), slowModed, insideTx);
}

}  // namespace corvane::core
