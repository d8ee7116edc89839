// Changes to messages that are already there: edits, recalls, reactions, local deletion and
// burn-after-reading.
#include <map>
#include <set>

#include "base/log.h"
#include "crypto/peer_json.h"
#include "messaging/group_hooks.h"
#include "messaging/messenger.h"
#include "relay/blob_store.h"
#include "relay/relay.h"
#include "store/joined_transaction.h"
#include "system/account.h"
#include "system/context.h"
#include "system/reply.h"
#include "system/request.h"

namespace corvane::core {

namespace {

// Empty, unparsable or non-object metadata yields an empty object, so callers can add keys without
// further checks.
nlohmann::json metadataOf(const StoredMessage& m) {
    auto meta = nlohmann::json::parse(m.metadata.empty() ? "{}" : m.metadata, nullptr, false);
    return meta.is_object() ? meta : nlohmann::json::object();
}

}  // namespace

// Only the account's own private text messages are editable, and only within kEditWindowMs: sent
// at 1,000,000 ms, an edit at 1,299,999 passes (299,999 < 300,000) and one at 1,300,000 is
// refused.
void Messenger::edit(const std::string& chatId, const std::string& clientMessageId,
                     const std::string& newContent) {
    auto m = store_.find(account_->userId(), clientMessageId);
    if (!m || m->chatId != chatId) {
        throw MethodError(kCodeFailed, "message not found");
    }
    if (m->contentType != "text" || m->chatType != "P" || m->status == "failed" || m->status == "recalled" ||
        m->status == "burned") {
        throw MethodError(kCodeFailed, "this message cannot be edited");
    }
    // A message dated in the future passes, as the client shows it.
    if (context_.clock().nowMs() - m->timestamp >= kEditWindowMs) {
        throw MethodError(kCodeFailed, "Can only edit within 5 minutes");
    }
    // Only the "text" field is taken from the new content; the stored content keeps its other
    // keys, such as burn_ttl.
    const auto parsed = nlohmann::json::parse(newContent, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("text") || !parsed["text"].is_string() ||
        parsed["text"].get<std::string>().empty()) {
        throw MethodError(kCodeBadRequest, "\"new_content\" must hold a text");
    }
    const auto text = parsed["text"].get<std::string>();
    // The peer keeps only an edit signed later than the last one it took: two edits in one
    // millisecond must still be signed in the order they were made.
    const int64_t signedTime =
        store_.nextOwnChangeTime(m->clientMessageId, m->senderId, "edit", context_.clock().nowMs());
    // Posted before the local change, so a failed post throws and leaves the stored message
    // untouched.
    postToPeer(m->chatId, {{"op", "edit"}, {"client_message_id", m->clientMessageId}, {"text", text}},
               signedTime);
    // Checked again on the freshest record, since a recall or burn can land between find and
    // modify; the edit is then dropped locally though the peer already has it.
    const auto edited = store_.modify(m->senderId, m->clientMessageId, [&](StoredMessage& fresh) {
        if (fresh.status == "recalled" || fresh.status == "burned") {
            return false;
        }
        auto content = nlohmann::json::parse(fresh.content, nullptr, false);
        if (!content.is_object()) {
            content = nlohmann::json::object();
        }
        content["text"] = text;
        fresh.content = content.dump();
        fresh.status = "edited";
        return true;
    });
    if (edited) {
        pushMessages({*edited});
        pushConversationUpdate(edited->chatId);
    }
}

// Empties the content and deletes the files; the asset status becomes "none" only when the message
// had a file.
void Messenger::applyRecall(StoredMessage& m) {
    removeFiles(m, nullptr);
    m.content = nlohmann::json{{"text", ""}}.dump();
    m.status = "recalled";
    m.assetStatus = m.assetFileId.empty() ? m.assetStatus : "none";
    m.assetFileId.clear();
    m.thumbnailFileId.clear();
}

// Own messages only, within kRecallWindowMs, e.g. sent at 1,000,000 ms, a recall at 1,119,999
// passes and one at 1,120,000 is refused; the notice goes out before the local change, so a failed
// post throws with nothing changed.
void Messenger::recall(const std::string& chatId, const std::string& clientMessageId) {
    auto m = store_.find(account_->userId(), clientMessageId);
    if (!m || m->chatId != chatId) {
        throw MethodError(kCodeFailed, "message not found");
    }
    if (m->status == "failed" || m->status == "recalled" || m->status == "burned") {
        throw MethodError(kCodeFailed, "this message cannot be recalled");
    }
    if (context_.clock().nowMs() - m->timestamp >= kRecallWindowMs) {
        throw MethodError(kCodeFailed, "Can only recall within 2 minutes");
    }
    if (m->chatType == "G") {
        messagingGroupHooks().post(context_, account_, m->chatId, "recall",
                                   {{"client_message_id", m->clientMessageId}}, false);
    } else {
        postToPeer(m->chatId, {{"op", "recall"}, {"client_message_id", m->clientMessageId}});
    }
    // Applied to the freshest record without further checks.
    const auto recalled = store_.modify(m->senderId, m->clientMessageId, [&](StoredMessage& fresh) {
        applyRecall(fresh);
        return true;
    });
    if (recalled) {
        pushMessages({*recalled});
        pushConversationUpdate(recalled->chatId);
    }
}

// Any sender's message can be reacted to, since the target's sender_id comes from the body; the
// emoji must be 1 to 64 bytes and the action "add" or "remove".
void Messenger::react(const nlohmann::json& body) {
    const auto chatId = requireString(body, "chat_id");
    const auto senderId = requireString(body, "sender_id");
    const auto cmid = requireString(body, "client_message_id");
    const auto emoji = requireString(body, "emoji");
    const auto action = requireString(body, "action");
    if (emoji.empty() || emoji.size() > 64 || (action != "add" && action != "remove")) {
        throw MethodError(kCodeBadRequest, "bad reaction");
    }
    auto m = store_.find(senderId, cmid);
    if (!m || m->chatId != chatId) {
        throw MethodError(kCodeFailed, "message not found");
    }
    if (m->status == "recalled" || m->status == "burned") {
        throw MethodError(kCodeFailed, "this message cannot be reacted to");
    }
    // Reactions live in metadata as reactions[emoji][userId] = 1; adding twice changes nothing,
    // and removing the last reactor of an emoji drops that emoji's key.
    const auto reacted = store_.modify(senderId, cmid, [&](StoredMessage& fresh) {
        auto meta = metadataOf(fresh);
        if (!meta.contains("reactions") || !meta["reactions"].is_object()) {
            meta["reactions"] = nlohmann::json::object();
        }
        auto& reactions = meta["reactions"];
        const auto& me = account_->userId();
        if (action == "add") {
            if (!reactions[emoji].is_object()) {
                reactions[emoji] = nlohmann::json::object();
            }
            reactions[emoji][me] = 1;
        } else if (reactions.contains(emoji) && reactions[emoji].is_object()) {
            reactions[emoji].erase(me);
            if (reactions[emoji].empty()) {
                reactions.erase(emoji);
            }
        }
        fresh.metadata = meta.dump();
        return true;
    });
    // The local change is stored and pushed before the post, so it stays when posting throws.
    if (reacted) {
        pushMessages({*reacted});
    }
    // target_sender_id travels with the change, since the message reacted to may be another
    // member's.
    const nlohmann::json change = {
        {"target_sender_id", senderId}, {"client_message_id", cmid}, {"emoji", emoji}, {"action", action}};
    if (m->chatType == "G") {
        messagingGroupHooks().post(context_, account_, chatId, "react", change, false);
    } else {
        auto op = change;
        op["op"] = "react";
        postToPeer(chatId, op);
    }
}

// Items are handled one by one, so a non-object item or a missing field throws after earlier items
// were already deleted; messages not found are skipped.
void Messenger::deleteLocal(const nlohmann::json& messages) {
    if (!messages.is_array()) {
        throw MethodError(kCodeBadRequest, "\"messages\" must be a list");
    }
    std::set<std::string> chats;
    for (const auto& item : messages) {
        if (!item.is_object()) {
            throw MethodError(kCodeBadRequest, "a message must be an object");
        }
        const auto m =
            store_.find(requireString(item, "sender_id"), requireString(item, "client_message_id"));
        if (!m) {
            continue;
        }
        // Files go first; the row and its tombstone are then written in one transaction, so either
        // both land or neither does.
        removeFiles(*m, nullptr);
        {
            JoinedTransaction tx(account_->database());
            store_.remove(m->senderId, m->clientMessageId);
            store_.addTombstone(m->senderId, m->clientMessageId);
            tx.commit();
        }
        chats.insert(m->chatId);
    }
    // Each affected chat is reloaded and updated once, after all deletions, as the set drops
    // duplicates.
    for (const auto& chat : chats) {
        context_.events().push("chatLoadFromDB", chat);
        pushConversationUpdate(chat);
    }
}

// A burned message is left alone; otherwise the expiry goes both into burnExpireAt and into
// metadata as burn_expire_at, and the caller's copy is refreshed and pushed only when applied.
void Messenger::startBurn(StoredMessage& m, int64_t expireAt) {
    const auto started = store_.modify(m.senderId, m.clientMessageId, [&](StoredMessage& fresh) {
        if (fresh.status == "burned") {
            return false;
        }
        fresh.burnExpireAt = expireAt;
        auto meta = metadataOf(fresh);
        meta["burn_expire_at"] = expireAt;
        fresh.metadata = meta.dump();
        return true;
    });
    if (started) {
        m = *started;
        pushMessages({m});
    }
}

// ttlSeconds is ignored: the countdown uses burn_ttl in seconds from the stored content, e.g.
// burn_ttl 30 read at 1,000,000 ms expires at 1,030,000.
void Messenger::markBurnRead(const std::string& senderId, const std::string& clientMessageId,
                             int64_t ttlSeconds) {
    auto m = store_.find(senderId, clientMessageId);
    if (!m) {
        throw MethodError(kCodeFailed, "message not found");
    }
    // The sender's choice counts, not what the reader reports.
    const int64_t ttl = intOr(nlohmann::json::parse(m->content, nullptr, false), "burn_ttl", 0);
    if (ttl <= 0) {
        throw MethodError(kCodeFailed, "not a burn-after-reading message");
    }
    (void)ttlSeconds;
    if (m->burnExpireAt != 0 || m->status == "burned") {
        return;  // the countdown runs already
    }
    const int64_t expireAt = context_.clock().nowMs() + ttl * 1000;
    // The local countdown starts before the notice, and a failed notice is only logged, so the
    // message burns here either way.
    startBurn(*m, expireAt);
    try {
        postToPeer(m->chatId, {{"op", "burn_read"},
                               {"target_sender_id", m->senderId},
                               {"client_message_id", m->clientMessageId},
                               {"expire_at", expireAt}});
    } catch (const std::exception& e) {
        logDebug("messaging", "burn notice not sent", e.what());
    }
}

// Already burned rows are skipped inside modify, so the count is only what this call burned and
// can be lower than the number of expired rows found.
size_t Messenger::burnExpired() {
    auto expired = store_.expiredBurns(context_.clock().nowMs());
    if (expired.empty()) {
        return 0;
    }
    std::vector<std::string> fileIds;
    std::set<std::string> chats;
    std::vector<StoredMessage> burned;
    for (const auto& m : expired) {
        removeFiles(m, &fileIds);
        const auto done = store_.modify(m.senderId, m.clientMessageId, [](StoredMessage& fresh) {
            if (fresh.status == "burned") {
                return false;
            }
            fresh.content = nlohmann::json{{"text", ""}}.dump();
            fresh.status = "burned";
            fresh.assetFileId.clear();
            fresh.thumbnailFileId.clear();
            fresh.assetStatus = "none";
            return true;
        });
        if (done) {
            burned.push_back(*done);
            chats.insert(done->chatId);
        }
    }
    // The burned text must not stay readable in the write-ahead log or in freed pages (secure_delete
    // is on for the account database): the log is folded into the database and emptied.
    try {
        // A failed checkpoint is only logged, so the events below still go out.
        account_->database().checkpoint(/*truncate=*/true);
    } catch (const DatabaseError& e) {
        logDebug("messaging", "checkpoint after burning failed", e.what());
    }
    // assetBurned lists only the file ids actually removed and is sent only when there are any.
    if (!fileIds.empty()) {
        context_.events().pushJson("assetBurned", fileIds);
    }
    pushMessages(burned);
    for (const auto& chat : chats) {
        pushConversationUpdate(chat);
    }
    return burned.size();
}

}  // namespace corvane::core
