#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "crypto/value_cipher.h"
#include "store/database.h"

namespace corvane::core {

// One stored chat message. A message is identified by its sender and the id its sending client gave
// it; `id` is only the local row.
struct StoredMessage {
    int64_t id = 0;
    std::string chatId;
    std::string chatType = "P";
    std::string senderId;
    std::string clientMessageId;
    std::string serverMessageId;
    std::string content;  // JSON text of the content object
    std::string contentType = "text";
    int64_t timestamp = 0;
    int64_t serverTs = 0;
    int64_t deliveredAt = 0;
    int64_t replyToMessageId = 0;
    std::string metadata;  // JSON text, or empty
    std::string status;
    std::string assetFileId;
    std::string assetStatus = "none";
    std::string thumbnailFileId;
    std::string signature;    // base64 of the sender's signature, empty when unsigned
    std::string fingerprint;  // what the details sheet shows of that signature
    bool signatureValid = false;
    int64_t fileSize = 0;
    int64_t width = 0;
    int64_t height = 0;
    int64_t videoDuration = 0;  // milliseconds
    int64_t voiceDuration = 0;  // milliseconds
    int64_t burnExpireAt = 0;   // 0 while no burn countdown runs

    // The message record the client reads.
    nlohmann::json toJson() const;
    // The 16 keys of the details sheet.
    nlohmann::json detailJson() const;
};

// How a message's files are reached in the relay's file store. Kept apart from the message record,
// which the client reads: the keys never leave the library.
struct AssetRecord {
    std::string fileId;  // also the local file id
    std::string fileKey;
    std::string fileExt;
    std::string thumbId;
    std::string thumbKey;
    std::string thumbExt;
};

// One row of the conversation list, before the last message is joined in.
struct ConversationInfo {
    std::string chatId;
    std::string chatType = "P";
    std::string displayName;
    std::string displayAvatar;
};

// A place in a chat's order. A peer chooses its own timestamps and client message ids, so only the
// sender makes a place unique: without it a crafted message could share (timestamp, client message
// id) with one of mine and hide it from paging. An older client's cursor without a sender skips
// every message of that (timestamp, client message id).
struct MessageCursor {
    int64_t timestamp = 0;
    std::string clientMessageId;
    std::optional<std::string> senderId;
};

// The account's messages and conversations in the account database. Every query binds its values.
// Pages are newest first, ordered by (timestamp, client message id, sender) so that cursors stay exact
// when several messages share one timestamp or one client message id.
// Which conversation rows to read: all of them, or the `limit` most recently updated, and with
// `chatIds` only those (a first screen asks for its rows and the pinned ones, not thousands).
struct ConversationFilter {
    int64_t limit = -1;  // negative: no limit
    std::optional<std::vector<std::string>> chatIds;
};

class MessageStore {
public:
    // With `keys`, the files' keys in asset records are sealed at rest under it.
    explicit MessageStore(Database& db, std::shared_ptr<const ValueCipher> keys = nullptr);

    // Inserts a new message; false (and nothing changed) when the sender already has a message with
    // this client message id. Sets `message.id` on success.
    bool insert(StoredMessage& message);
    // Replaces every stored field of an existing message (matched by sender and client message id).
    void update(const StoredMessage& message);
    std::optional<StoredMessage> find(const std::string& senderId, const std::string& clientMessageId);
    // The message of one chat with that client message id (own or peer's), newest first if several.
    std::optional<StoredMessage> findInChat(const std::string& chatId, const std::string& clientMessageId);
    void remove(const std::string& senderId, const std::string& clientMessageId);
    // Re-reads the message inside a write transaction, lets `change` edit it and writes it back when
    // `change` returns true, so that a change made meanwhile by another thread is never overwritten.
    // The message as stored afterwards; nothing when it is not there or `change` declined.
    std::optional<StoredMessage> modify(const std::string& senderId, const std::string& clientMessageId,
                                        const std::function<bool(StoredMessage&)>& change);

    // A message deleted here leaves its (sender, id) behind, so its envelope posted again does not
    // bring it back.
    void addTombstone(const std::string& senderId, const std::string& clientMessageId);
    bool isTombstoned(const std::string& senderId, const std::string& clientMessageId);
    // Records the sender's signed time of a change of `kind` ("edit", "react:<emoji>") to a message;
    // true only when it is newer than the last one applied, so a replayed older change is ignored.
    // The signed time to put on this account's next change of `kind` to one of its own messages: now,
    // or just after the previous one when that is not earlier, so two changes in one millisecond keep
    // their order wherever they are applied.
    int64_t nextOwnChangeTime(const std::string& clientMessageId, const std::string& ownId,
                              const std::string& kind, int64_t nowMs);
    bool acceptChange(const std::string& senderId, const std::string& clientMessageId,
                      const std::string& kind, int64_t signedTime);

    // The newest `limit` messages, or those strictly older than the cursor.
    std::vector<StoredMessage> page(const std::string& chatId, int limit,
                                    const std::optional<MessageCursor>& olderThan = std::nullopt);
    // The `limit` messages right after the cursor, newest first.
    std::vector<StoredMessage> newer(const std::string& chatId, const MessageCursor& after, int limit);
    // Up to `halfWindow` messages on each side of the target and the target, newest first; empty when
    // the target is not in the chat.
    std::vector<StoredMessage> context(const std::string& chatId, const std::string& senderId,
                                       const std::string& clientMessageId, int halfWindow);
    // Messages whose text contains `keyword` (case-insensitive for ASCII), newest first.
    std::vector<StoredMessage> search(const std::string& keyword, int limit, int offset);

    void saveAsset(const std::string& senderId, const std::string& clientMessageId, const AssetRecord& asset);
    std::optional<AssetRecord> asset(const std::string& senderId, const std::string& clientMessageId);

    // Burn messages whose countdown is over at `nowMs` and not yet burned.
    std::vector<StoredMessage> expiredBurns(int64_t nowMs);
    // Whether any message is counting down to its burn, expired or not.
    bool hasPendingBurns();

    // Conversations.
    void touchConversation(const ConversationInfo& info, int64_t updateTime, bool incomingUnread);
    void setDraft(const std::string& chatId, const std::string& draft);
    void clearUnread(const std::string& chatId);
    bool hasUnread();
    // Marks the conversation deleted (hidden until a new message arrives); false when there is none.
    bool removeConversation(const std::string& chatId);
    // The conversation rows, most recently updated first.
    nlohmann::json conversations(const ConversationFilter& filter = ConversationFilter());

    // The one-line preview of a message in the conversation list and in notifications; it never shows
    // the text of a burn-after-reading message.
    static std::string previewOf(const std::string& contentType, const std::string& content,
                                 const std::string& status);
    // The text searched for a message: its "text" for the kinds that carry one, a file's name.
    static std::string searchTextOf(const std::string& contentType, const std::string& content);

private:
    std::vector<StoredMessage> collect(Statement& st);

    std::string sealKey(const std::string& key, const std::string& where) const;
    std::string openKey(const std::string& stored, const std::string& where) const;

    Database& db_;
    std::shared_ptr<const ValueCipher> keys_;
};

}  // namespace corvane::core
