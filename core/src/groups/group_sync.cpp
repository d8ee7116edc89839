#include "groups/group_sync.h"

#include <limits>
#include <set>

#include "crypto/random_text.h"
#include "groups/group_message_reader.h"
#include "messaging/messenger.h"
#include "polls/poll_copies.h"
#include "relay/relay.h"
#include "relay/user_directory.h"
#include "store/joined_transaction.h"
#include "system/account.h"
#include "system/after_commit.h"
#include "system/context.h"
#include "system/log.h"
#include "system/peer_json.h"
#include "system/reply.h"
#include "system/request.h"

namespace corvane::core {

namespace {
constexpr int kBatch = 500;
}

GroupSync::GroupSync(Context& context, std::shared_ptr<Account> account)
    : context_(context),
      account_(std::move(account)),
      relay_(context.relay()),
      rules_(*relay_, context.clock().nowMs()),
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

NamedUser GroupSync::named(const std::string& userId) {
    // The name every member sees: the published nickname, never this account's remark.
    const auto user = relay_->findUser(userId);
    auto name = user ? user->value("nickname", "") : std::string();
    return {userId, name.empty() ? userId.substr(0, 8) : name};
}

LocalGroup GroupSync::refresh(const std::string& sgid) {
    auto local = store_.ensure(sgid);
    const auto g = rules_.group(sgid);
    const auto mine = rules_.member(sgid, me());
    local.name = g.name;
    local.description = g.description;
    local.avatar = g.avatar;
    local.ownerId = g.ownerId;
    local.memberCount = g.memberCount;
    local.status = g.status;
    local.slowModeInterval = g.slowModeInterval;
    local.createTime = g.createTime;
    local.myRole = mine && mine->joined() ? mine->role : "member";
    local.myStatus = mine ? mine->status : "";
    const bool infoChanged = store_.saveInfo(local);
    std::vector<LocalMember> members;
    for (const auto& m : rules_.members(sgid)) {
        const auto user = relay_->findUser(m.userId);
        members.push_back({m.userId, m.role, m.status, m.joinSeq, user ? user->value("nickname", "") : "",
                           user ? user->value("avatar_url", "") : ""});
    }
    const bool membersChanged = store_.saveMembers(local.localId, members);
    if (infoChanged) {
        context_.events().push("groupLoadFromDB", local.localId);
        context_.events().push("conversationUpdate", local.localId);
    }
    if (membersChanged) {
        context_.events().push("groupMemberLoadFromDB", local.localId);
    }
    return *store_.byLocalId(local.localId);
}

size_t GroupSync::catchUp(const std::string& sgid) {
    const auto mine = rules_.member(sgid, me());
    if (!mine) {
        return 0;
    }
    auto local = store_.ensure(sgid);
    // Only the entries of this account's membership: from its joining to its end.
    int64_t from = std::max(local.logCursor, mine->historyFrom);
    const int64_t to = mine->joined() ? 0 : mine->historyTo;
    size_t count = 0;
    bool refreshed = false;
    while (to == 0 || from < to) {
        const auto batch = log_.entries(sgid, from, to, kBatch);
        if (batch.empty()) {
            break;
        }
        for (const auto& entry : batch) {
            // An entry and the cursor past it land together; its events follow once both are kept.
            AfterCommit after;
            {
                JoinedTransaction tx(account_->database());
                try {
                    bool stored = false;
                    apply(local, entry, false, &stored);
                    refreshed = refreshed || entry.kind == "system";
                } catch (const PeerInputError& e) {
                    logDebug("groups", std::string("dropped a log entry: ") + e.what());
                } catch (const MethodError& e) {
                    logDebug("groups", std::string("dropped a log entry: ") + e.what());
                }
                store_.advanceCursor(local.localId, entry.id);
                tx.commit();
            }
            after.run();
            from = entry.id;
            ++count;
        }
    }
    if (refreshed || local.myStatus != mine->status) {
        refresh(sgid);
    }
    return count;
}

void GroupSync::pollRound() {
    for (const auto& [sgid, m] : rules_.membershipsOf(me())) {
        auto local = store_.byServerId(sgid);
        if (!local && !m.joined()) {
            continue;  // an old membership this device never saw
        }
        if (!local || local->myStatus != m.status) {
            refresh(sgid);
            local = store_.byServerId(sgid);
        }
        const int64_t from = std::max(local->logCursor, m.historyFrom);
        const int64_t to = m.joined() ? 0 : m.historyTo;
        if ((to == 0 || from < to) && log_.lastId(sgid) > from) {
            catchUp(sgid);
        }
    }
}

void GroupSync::apply(const LocalGroup& group, const GroupEntry& entry, bool historical, bool* stored) {
    if (entry.kind == "poll_update") {
        // The relay's hint names only the poll; the counts are read back from the relay.
        const auto hint = parsePeerObject(
            std::string_view(reinterpret_cast<const char*>(entry.body.data()), entry.body.size()), 4096);
        if (hint) {
            const auto sender = peerText(*hint, "sender_id", 128);
            const auto poll = peerText(*hint, "poll_id", 128);
            refreshPollCopy(context_, *account_, messenger(), *relay_, sender, poll);
        }
        return;
    }
    const auto opened = log_.open(entry);
    if (!opened) {
        logDebug("groups", "dropped a log entry that does not open or verify");
        return;
    }
    const auto& p = opened->payload;
    if (entry.kind == "message" || entry.kind == "system") {
        std::optional<AssetRecord> asset;
        auto m = readGroupMessage(p, entry.kind, &asset);
        m.chatId = group.localId;
        m.senderId = entry.senderId;
        m.timestamp = entry.createdAt;
        m.serverMessageId = std::to_string(entry.id);
        m.serverTs = entry.createdAt;
        m.deliveredAt = entry.createdAt;
        m.signature = opened->signature;
        m.fingerprint = opened->fingerprint;
        m.signatureValid = true;
        const bool own = entry.senderId == me();
        m.status = own ? "sent" : "received";
        ConversationInfo chat{group.localId, "G", group.name, group.avatar};
        *stored = messenger().acceptGroupMessage(m, asset, chat, !historical && !own);
        if (*stored && m.contentType == "poll") {
            refreshPollCopy(context_, *account_, messenger(), *relay_, m.senderId, m.clientMessageId);
        }
    } else if (entry.kind == "recall") {
        messenger().applyGroupRecall(entry.senderId, group.localId, peerText(p, "client_message_id", 64),
                                     entry.createdAt);
    } else if (entry.kind == "react") {
        messenger().applyGroupReaction(group.localId, entry.senderId, p);
    }
}

int GroupSync::pullBefore(const LocalGroup& group, int64_t beforeId, int limit) {
    const auto mine = rules_.member(group.serverId, me());
    if (!mine || !mine->joined()) {
        throw MethodError(kCodeFailed, "You are not a member of this group");
    }
    const int64_t before = beforeId > 0 ? beforeId : std::numeric_limits<int64_t>::max();
    int count = 0;
    for (const auto& entry : log_.messagesBefore(group.serverId, mine->historyFrom, before, limit)) {
        try {
            bool stored = false;
            apply(group, entry, true, &stored);
            count += stored ? 1 : 0;
        } catch (const std::exception& e) {
            logDebug("groups", std::string("dropped a log entry: ") + e.what());
        }
    }
    return count;
}

void GroupSync::checkCanSend(const std::string& localGroupId) {
    const auto local = store_.require(localGroupId);
    const auto sender = rules_.requireJoined(local.serverId, me());
    rules_.checkSend(sender, rules_.group(local.serverId), true);
}

GroupLog::Posted GroupSync::postMessage(const std::string& localGroupId, const std::string& kind,
                                        nlohmann::json payload, bool slowModed,
                                        const std::function<void()>& insideTx) {
    const auto local = store_.require(localGroupId);
    return log_.append(local.serverId, kind, std::move(payload), slowModed, insideTx);
}

void GroupSync::postSystem(const std::string& sgid, const SystemNote& note) {
    log_.append(sgid, "system",
                {{"client_message_id", randomHex(16)},
                 {"content_type", "system"},
                 {"content", note.content().dump()}},
                false);
}

}  // namespace corvane::core
