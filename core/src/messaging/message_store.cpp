/*
 * Stores an account's messages, conversation rows, asset keys, tombstones and change times in
 * SQLite, through the Database and Statement wrappers. A message is keyed by sender id plus client
 * message id, and that pair is unique, so a message heard twice is ignored on insert. find,
 * update, modify and remove all key on that pair. kColumns, bindFields and readRow share one
 * column order. Pages are ordered by (timestamp, client_message_id, sender_id), and cursors
 * compare that tuple. Asset keys are sealed with the ValueCipher when one is given, bound to their
 * message and role.
 */
#include "messaging/message_store.h"

#include <sqlite3.h>

#include <algorithm>

#include "crypto/base64.h"
#include "crypto/peer_json.h"
#include "store/joined_transaction.h"

namespace corvane::core {

namespace {

// The rows changed by the last statement on this connection. Callers read it straight after their
// statement, holding db_.lock().
int changes(Database& db) {
    return sqlite3_changes(db.handle());
}

// Every whole-message SELECT reads these columns, so readRow's indexes line up. bindFields numbers
// the same columns from 1, leaving out id. search_text is written but never selected.
constexpr const char* kColumns =
    "id, chat_id, chat_type, sender_id, client_message_id, server_message_id, content, content_type,"
    " timestamp, server_ts, delivered_at, reply_to_message_id, metadata, status, asset_file_id,"
    " asset_status, thumbnail_file_id, signature, fingerprint, signature_valid, file_size, width, height,"
    " video_duration, voice_duration, burn_expire_at";

// Binds every column after `id`, starting at parameter 1, in the order of kColumns.
void bindFields(Statement& st, const StoredMessage& m) {
    // Parameter 26 is search_text, derived from content here, so insert and update always keep it
    // in step with the content. update reuses these same numbers and puts ?3 and ?4 in its WHERE,
    // so they must not be renumbered.
    st.bind(1, m.chatId)
        .bind(2, m.chatType)
        .bind(3, m.senderId)
        .bind(4, m.clientMessageId)
        .bind(5, m.serverMessageId)
        .bind(6, m.content)
        .bind(7, m.contentType)
        .bind(8, m.timestamp)
        .bind(9, m.serverTs)
        .bind(10, m.deliveredAt)
        .bind(11, m.replyToMessageId)
        .bind(12, m.metadata)
        .bind(13, m.status)
        .bind(14, m.assetFileId)
        .bind(15, m.assetStatus)
        .bind(16, m.thumbnailFileId)
        .bind(17, m.signature)
        .bind(18, m.fingerprint)
        .bind(19, static_cast<int64_t>(m.signatureValid ? 1 : 0))
        .bind(20, m.fileSize)
        .bind(21, m.width)
        .bind(22, m.height)
        .bind(23, m.videoDuration)
        .bind(24, m.voiceDuration)
        .bind(25, m.burnExpireAt)
        .bind(26, MessageStore::searchTextOf(m.contentType, m.content));
}

// Index n is the nth name in kColumns, with id at 0.
StoredMessage readRow(const Statement& st) {
    StoredMessage m;
    m.id = st.integer(0);
    m.chatId = st.text(1);
    m.chatType = st.text(2);
    m.senderId = st.text(3);
    m.clientMessageId = st.text(4);
    m.serverMessageId = st.text(5);
    m.content = st.text(6);
    m.contentType = st.text(7);
    m.timestamp = st.integer(8);
    m.serverTs = st.integer(9);
    m.deliveredAt = st.integer(10);
    m.replyToMessageId = st.integer(11);
    m.metadata = st.text(12);
    m.status = st.text(13);
    m.assetFileId = st.text(14);
    m.assetStatus = st.text(15);
    m.thumbnailFileId = st.text(16);
    m.signature = st.text(17);
    m.fingerprint = st.text(18);
    m.signatureValid = st.integer(19) != 0;
    m.fileSize = st.integer(20);
    m.width = st.integer(21);
    m.height = st.integer(22);
    m.videoDuration = st.integer(23);
    m.voiceDuration = st.integer(24);
    m.burnExpireAt = st.integer(25);
    return m;
}

// LIKE treats % and _ as wild cards; the user's keyword is matched literally.
std::string likePattern(const std::string& keyword) {
    // Backslash is the escape, matching ESCAPE '\' in search, and % on both sides makes a
    // substring match: "50%_off" becomes "%50\%\_off%".
    std::string out = "%";
    for (const char c : keyword) {
        if (c == '%' || c == '_' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "%";
}

}  // namespace

// The row as the screens read it. The signature, fingerprint, media sizes and burn time are left
// out here; detailJson carries most of them.
nlohmann::json StoredMessage::toJson() const {
    return {{"id", id},
            {"chat_id", chatId},
            {"chat_type", chatType},
            {"sender_id", senderId},
            {"client_message_id", clientMessageId},
            {"content", content},
            {"content_type", contentType},
            {"timestamp", timestamp},
            {"reply_to_message_id", replyToMessageId},
            {"metadata", metadata},
            {"status", status},
            {"asset_file_id", assetFileId},
            {"asset_status", assetStatus},
            {"thumbnail_file_id", thumbnailFileId},
            {"server_message_id", serverMessageId},
            {"delivered_at", deliveredAt},
            {"server_ts", serverTs}};
}

// "valid" is true only when a fingerprint was recorded and the signature checked out, so an
// unsigned message never shows as valid.
nlohmann::json StoredMessage::detailJson() const {
    return {{"sender_id", senderId},
            {"chat_id", chatId},
            {"client_message_id", clientMessageId},
            {"server_message_id", serverMessageId},
            {"chat_type", chatType},
            {"content_type", contentType},
            {"timestamp", timestamp},
            {"delivered_at", deliveredAt},
            {"server_ts", serverTs},
            {"file_size", fileSize},
            {"width", width},
            {"height", height},
            {"video_duration", videoDuration},
            {"voice_duration", voiceDuration},
            {"fingerprint", fingerprint},
            {"valid", !fingerprint.empty() && signatureValid}};
}

MessageStore::MessageStore(Database& db, std::shared_ptr<const ValueCipher> keys)
    : db_(db), keys_(std::move(keys)) {
    // Held from the check to the tables, so another thread never finds them marked and missing.
    const auto messagesHeld = db_.lock();
    // Creates the tables only when firstUse("messages") is true. Each statement is IF NOT EXISTS,
    // so a repeat run changes nothing.
    if (!db_.firstUse("messages")) {
        return;
    }
    // UNIQUE (sender_id, client_message_id) is what makes insert's OR IGNORE drop repeats.
    // messages_by_chat serves the chat paging. The partial messages_by_burn index holds only rows
    // with a burn time, matching the WHERE of expiredBurns and hasPendingBurns.
    db_.exec(
        "CREATE TABLE IF NOT EXISTS messages ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " chat_id TEXT NOT NULL, chat_type TEXT NOT NULL, sender_id TEXT NOT NULL,"
        " client_message_id TEXT NOT NULL, server_message_id TEXT NOT NULL DEFAULT '',"
        " content TEXT NOT NULL, content_type TEXT NOT NULL, timestamp INTEGER NOT NULL,"
        " server_ts INTEGER NOT NULL DEFAULT 0, delivered_at INTEGER NOT NULL DEFAULT 0,"
        " reply_to_message_id INTEGER NOT NULL DEFAULT 0, metadata TEXT NOT NULL DEFAULT '',"
        " status TEXT NOT NULL DEFAULT '', asset_file_id TEXT NOT NULL DEFAULT '',"
        " asset_status TEXT NOT NULL DEFAULT 'none', thumbnail_file_id TEXT NOT NULL DEFAULT '',"
        " signature TEXT NOT NULL DEFAULT '', fingerprint TEXT NOT NULL DEFAULT '',"
        " signature_valid INTEGER NOT NULL DEFAULT 0, file_size INTEGER NOT NULL DEFAULT 0,"
        " width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0,"
        " video_duration INTEGER NOT NULL DEFAULT 0, voice_duration INTEGER NOT NULL DEFAULT 0,"
        " burn_expire_at INTEGER NOT NULL DEFAULT 0, search_text TEXT NOT NULL DEFAULT '',"
        " UNIQUE (sender_id, client_message_id));"
        "CREATE INDEX IF NOT EXISTS messages_by_chat ON messages (chat_id, timestamp, client_message_id);"
        "CREATE INDEX IF NOT EXISTS messages_by_burn ON messages (burn_expire_at) WHERE burn_expire_at > 0;"
        "CREATE TABLE IF NOT EXISTS conversations ("
        " chat_id TEXT PRIMARY KEY NOT NULL, chat_type TEXT NOT NULL,"
        " display_name TEXT NOT NULL DEFAULT '', display_avatar TEXT NOT NULL DEFAULT '',"
        " unread_count INTEGER NOT NULL DEFAULT 0, is_deleted INTEGER NOT NULL DEFAULT 0,"
        " update_time INTEGER NOT NULL DEFAULT 0, draft TEXT NOT NULL DEFAULT '');"
        // Asked after every incoming message; with the others all read it would read every row.
        "CREATE INDEX IF NOT EXISTS conversations_unread ON conversations (chat_id)"
        " WHERE unread_count <> 0 AND is_deleted = 0;"
        "CREATE TABLE IF NOT EXISTS message_assets ("
        " sender_id TEXT NOT NULL, client_message_id TEXT NOT NULL,"
        " file_id TEXT NOT NULL, file_key TEXT NOT NULL, file_ext TEXT NOT NULL,"
        " thumb_id TEXT NOT NULL, thumb_key TEXT NOT NULL, thumb_ext TEXT NOT NULL,"
        " PRIMARY KEY (sender_id, client_message_id));"
        "CREATE TABLE IF NOT EXISTS message_tombstones ("
        " sender_id TEXT NOT NULL, client_message_id TEXT NOT NULL,"
        " PRIMARY KEY (sender_id, client_message_id)) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS message_changes ("
        " sender_id TEXT NOT NULL, client_message_id TEXT NOT NULL, kind TEXT NOT NULL,"
        " signed_time INTEGER NOT NULL,"
        " PRIMARY KEY (sender_id, client_message_id, kind)) WITHOUT ROWID;");
}

std::optional<StoredMessage> MessageStore::modify(const std::string& senderId,
                                                  const std::string& clientMessageId,
                                                  const std::function<bool(StoredMessage&)>& change) {
    // The find, the change and the update run inside tx. It is committed only when change accepts,
    // and every early return leaves it uncommitted.
    JoinedTransaction tx(db_);
    auto m = find(senderId, clientMessageId);
    // change returns false to keep the row as it was; then nothing is written, and the caller gets
    // nothing, the same as for a missing message.
    if (!m || !change(*m)) {
        return std::nullopt;
    }
    update(*m);
    tx.commit();
    return m;
}

// The primary key absorbs repeats. Tombstones are never deleted here, not even by remove.
void MessageStore::addTombstone(const std::string& senderId, const std::string& clientMessageId) {
    Statement st(db_,
                 "INSERT OR IGNORE INTO message_tombstones (sender_id, client_message_id) VALUES (?1, ?2)");
    st.bind(1, senderId).bind(2, clientMessageId).run();
}

bool MessageStore::isTombstoned(const std::string& senderId, const std::string& clientMessageId) {
    Statement st(db_, "SELECT 1 FROM message_tombstones WHERE sender_id = ?1 AND client_message_id = ?2");
    st.bind(1, senderId).bind(2, clientMessageId);
    // True when a row exists; its value is not read.
    return st.step();
}

// Keeps the newest signed time for each message and kind. The first change inserts; a later one
// overwrites only when strictly newer, and the result says whether this change won. With 100
// stored, 150 returns true and stores 150, while 100 or 90 returns false. The lock keeps the
// changes() count to this statement.
bool MessageStore::acceptChange(const std::string& senderId, const std::string& clientMessageId,
                                const std::string& kind, int64_t signedTime) {
    auto lock = db_.lock();
    Statement st(
        db_,
        "INSERT INTO message_changes (sender_id, client_message_id, kind, signed_time)"
        " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (sender_id, client_message_id, kind)"
        " DO UPDATE SET signed_time = excluded.signed_time WHERE excluded.signed_time > signed_time");
    st.bind(1, senderId).bind(2, clientMessageId).bind(3, kind).bind(4, signedTime).run();
    return changes(db_) > 0;
}

// Hands out strictly rising times for the account's own changes of one kind to a message. They are
// stored under "sent:" plus the kind, apart from the rows acceptChange keeps for that kind. With
// nowMs 100: nothing stored gives 100, 100 stored gives 101, 90 stored gives 100.
int64_t MessageStore::nextOwnChangeTime(const std::string& clientMessageId, const std::string& ownId,
                                        const std::string& kind, int64_t nowMs) {
    auto lock = db_.lock();
    Statement st(db_,
                 "INSERT INTO message_changes (sender_id, client_message_id, kind, signed_time)"
                 " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (sender_id, client_message_id, kind)"
                 " DO UPDATE SET signed_time = max(excluded.signed_time, signed_time + 1)"
                 " RETURNING signed_time");
    st.bind(1, ownId).bind(2, clientMessageId).bind(3, "sent:" + kind).bind(4, nowMs);
    // RETURNING yields the stored value; if no row comes back, nowMs is used as it is.
    return st.step() ? st.integer(0) : nowMs;
}

bool MessageStore::insert(StoredMessage& message) {
    // One lock covers the insert, changes() and lastInsertId, so both read this insert's result.
    auto lock = db_.lock();
    Statement st(db_,
                 "INSERT OR IGNORE INTO messages (chat_id, chat_type, sender_id, client_message_id,"
                 " server_message_id, content, content_type, timestamp, server_ts, delivered_at,"
                 " reply_to_message_id, metadata, status, asset_file_id, asset_status, thumbnail_file_id,"
                 " signature, fingerprint, signature_valid, file_size, width, height, video_duration,"
                 " voice_duration, burn_expire_at, search_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9,"
                 " ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26)");
    bindFields(st, message);
    st.run();
    // A duplicate sender and client id is ignored: the result is false, and message.id is left
    // untouched.
    if (changes(db_) == 0) {
        return false;
    }
    message.id = db_.lastInsertId();
    return true;
}

// Rewrites every column except id, sender_id and client_message_id, which pick the row. A missing
// row changes nothing, and nothing reports it.
void MessageStore::update(const StoredMessage& message) {
    Statement st(db_,
                 "UPDATE messages SET chat_id = ?1, chat_type = ?2, server_message_id = ?5, content = ?6,"
                 " content_type = ?7, timestamp = ?8, server_ts = ?9, delivered_at = ?10,"
                 " reply_to_message_id = ?11, metadata = ?12, status = ?13, asset_file_id = ?14,"
                 " asset_status = ?15, thumbnail_file_id = ?16, signature = ?17, fingerprint = ?18,"
                 " signature_valid = ?19, file_size = ?20, width = ?21, height = ?22, video_duration = ?23,"
                 " voice_duration = ?24, burn_expire_at = ?25, search_text = ?26"
                 " WHERE sender_id = ?3 AND client_message_id = ?4");
    bindFields(st, message);
    st.run();
}

// Steps to the end, so the whole result is held in memory at once.
std::vector<StoredMessage> MessageStore::collect(Statement& st) {
    std::vector<StoredMessage> out;
    while (st.step()) {
        out.push_back(readRow(st));
    }
    return out;
}

std::optional<StoredMessage> MessageStore::find(const std::string& senderId,
                                                const std::string& clientMessageId) {
    Statement st(db_, std::string("SELECT ") + kColumns +
                          " FROM messages WHERE sender_id = ?1 AND client_message_id = ?2");
    st.bind(1, senderId).bind(2, clientMessageId);
    if (!st.step()) {
        return std::nullopt;
    }
    return readRow(st);
}

std::optional<StoredMessage> MessageStore::findInChat(const std::string& chatId,
                                                      const std::string& clientMessageId) {
    // Matches on chat and client id only, not the sender. If two senders used the same client id
    // in one chat, the one with the latest timestamp is returned.
    Statement st(db_, std::string("SELECT ") + kColumns +
                          " FROM messages WHERE chat_id = ?1 AND client_message_id = ?2"
                          " ORDER BY timestamp DESC LIMIT 1");
    st.bind(1, chatId).bind(2, clientMessageId);
    if (!st.step()) {
        return std::nullopt;
    }
    return readRow(st);
}

void MessageStore::remove(const std::string& senderId, const std::string& clientMessageId) {
    // Deletes the message, its asset keys and its change times as three separate statements. The
    // tombstone and the conversation row stay.
    for (const char* sql : {"DELETE FROM messages WHERE sender_id = ?1 AND client_message_id = ?2",
                            "DELETE FROM message_assets WHERE sender_id = ?1 AND client_message_id = ?2",
                            "DELETE FROM message_changes WHERE sender_id = ?1 AND client_message_id = ?2"}) {
        Statement st(db_, sql);
        st.bind(1, senderId).bind(2, clientMessageId);
        st.run();
    }
}

std::vector<StoredMessage> MessageStore::page(const std::string& chatId, int limit,
                                              const std::optional<MessageCursor>& olderThan) {
    // The first page: the newest `limit` messages, newest first. In SQLite a negative LIMIT means
    // no limit.
    if (!olderThan) {
        Statement st(db_, std::string("SELECT ") + kColumns +
                              " FROM messages WHERE chat_id = ?1"
                              " ORDER BY timestamp DESC, client_message_id DESC, sender_id DESC LIMIT ?2");
        st.bind(1, chatId).bind(2, static_cast<int64_t>(limit));
        return collect(st);
    }
    // The tuple comparison follows the ORDER BY, so paging neither skips nor repeats rows that
    // share a timestamp. With no sender in the cursor, every row with the cursor's timestamp and
    // client id is passed over, whatever its sender.
    Statement st(db_, std::string("SELECT ") + kColumns + " FROM messages WHERE chat_id = ?1 AND " +
                          (olderThan->senderId ? "(timestamp, client_message_id, sender_id) < (?2, ?3, ?5)"
                                               : "(timestamp, client_message_id) < (?2, ?3)") +
                          " ORDER BY timestamp DESC, client_message_id DESC, sender_id DESC LIMIT ?4");
    st.bind(1, chatId)
        .bind(2, olderThan->timestamp)
        .bind(3, olderThan->clientMessageId)
        .bind(4, static_cast<int64_t>(limit));
    if (olderThan->senderId) {
        st.bind(5, *olderThan->senderId);
    }
    return collect(st);
}

// Reads ascending from the cursor, so LIMIT keeps the messages nearest it, then reverses them to
// newest first, the same order page gives.
std::vector<StoredMessage> MessageStore::newer(const std::string& chatId, const MessageCursor& after,
                                               int limit) {
    Statement st(db_, std::string("SELECT ") + kColumns + " FROM messages WHERE chat_id = ?1 AND " +
                          (after.senderId ? "(timestamp, client_message_id, sender_id) > (?2, ?3, ?5)"
                                          : "(timestamp, client_message_id) > (?2, ?3)") +
                          " ORDER BY timestamp ASC, client_message_id ASC, sender_id ASC LIMIT ?4");
    st.bind(1, chatId)
        .bind(2, after.timestamp)
        .bind(3, after.clientMessageId)
        .bind(4, static_cast<int64_t>(limit));
    if (after.senderId) {
        st.bind(5, *after.senderId);
    }
    auto out = collect(st);
    std::reverse(out.begin(), out.end());
    return out;
}

// Up to halfWindow newer messages, then the target, then up to halfWindow older, all newest first;
// halfWindow 2 gives at most 5 rows. Empty when the message is missing or belongs to another chat.
// The cursor carries the sender, so rows that tie with the target on timestamp and client id are
// split exactly.
std::vector<StoredMessage> MessageStore::context(const std::string& chatId, const std::string& senderId,
                                                 const std::string& clientMessageId, int halfWindow) {
    const auto target = find(senderId, clientMessageId);
    if (!target || target->chatId != chatId) {
        return {};
    }
    const MessageCursor at{target->timestamp, target->clientMessageId, target->senderId};
    auto out = newer(chatId, at, halfWindow);
    out.push_back(*target);
    auto older = page(chatId, halfWindow, at);
    out.insert(out.end(), older.begin(), older.end());
    return out;
}

std::vector<StoredMessage> MessageStore::search(const std::string& keyword, int limit, int offset) {
    // An empty keyword returns nothing instead of matching every message.
    if (keyword.empty()) {
        return {};
    }
    // Recalled, burned and deleted messages are left out, and so is any message whose content
    // holds a burn_ttl. Results are newest first; offset steps through them.
    Statement st(db_,
                 std::string("SELECT ") + kColumns +
                     " FROM messages WHERE search_text LIKE ?1 ESCAPE '\\'"
                     " AND status NOT IN ('recalled', 'burned', 'deleted')"
                     " AND content NOT LIKE '%\"burn_ttl\":%'"
                     " ORDER BY timestamp DESC, client_message_id DESC, sender_id DESC LIMIT ?2 OFFSET ?3");
    st.bind(1, likePattern(keyword))
        .bind(2, static_cast<int64_t>(limit))
        .bind(3, static_cast<int64_t>(offset));
    return collect(st);
}

// Replaces any earlier record for the message. Each key is sealed under a context naming its role
// and message ("file:" or "thumb:" plus sender/client id), and asset opens it with the same
// context.
void MessageStore::saveAsset(const std::string& senderId, const std::string& clientMessageId,
                             const AssetRecord& a) {
    Statement st(db_,
                 "INSERT OR REPLACE INTO message_assets (sender_id, client_message_id, file_id, file_key,"
                 " file_ext, thumb_id, thumb_key, thumb_ext) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    const auto where = senderId + "/" + clientMessageId;
    st.bind(1, senderId)
        .bind(2, clientMessageId)
        .bind(3, a.fileId)
        .bind(4, sealKey(a.fileKey, "file:" + where))
        .bind(5, a.fileExt)
        .bind(6, a.thumbId)
        .bind(7, sealKey(a.thumbKey, "thumb:" + where))
        .bind(8, a.thumbExt);
    st.run();
}

std::optional<AssetRecord> MessageStore::asset(const std::string& senderId,
                                               const std::string& clientMessageId) {
    Statement st(db_,
                 "SELECT file_id, file_key, file_ext, thumb_id, thumb_key, thumb_ext FROM message_assets"
                 " WHERE sender_id = ?1 AND client_message_id = ?2");
    st.bind(1, senderId).bind(2, clientMessageId);
    if (!st.step()) {
        return std::nullopt;
    }
    const auto where = senderId + "/" + clientMessageId;
    // A key that fails to open comes back empty; the ids and extensions come back as stored.
    return AssetRecord{st.text(0), openKey(st.text(1), "file:" + where),  st.text(2),
                       st.text(3), openKey(st.text(4), "thumb:" + where), st.text(5)};
}

namespace {
// Sealed keys are stored as this prefix and base64; rows from before are plain and read as they are.
constexpr std::string_view kSealedPrefix = "sealed1:";
}  // namespace

// Without a cipher, or for an empty key, the key is stored as given. Otherwise it becomes the
// prefix plus base64 of the sealed bytes, sealed under "asset-key:" plus the context.
std::string MessageStore::sealKey(const std::string& key, const std::string& where) const {
    if (!keys_ || key.empty()) {
        return key;
    }
    return std::string(kSealedPrefix) + base64Encode(keys_->seal(key, "asset-key:" + where));
}

std::string MessageStore::openKey(const std::string& stored, const std::string& where) const {
    // Only values that start with the prefix are opened; everything else passes through as stored.
    // A prefixed value with no cipher, bad base64 or a failed open yields empty.
    if (stored.rfind(kSealedPrefix, 0) != 0) {
        return stored;
    }
    const auto bytes = base64Decode(std::string_view(stored).substr(kSealedPrefix.size()));
    const auto plain = keys_ && bytes ? keys_->open(*bytes, "asset-key:" + where) : std::nullopt;
    // A key that does not open reads as missing: the download then fails instead of using garbage.
    return plain.value_or(std::string());
}

// Messages whose burn time is due (at or before nowMs) and are not yet marked burned; 0 means no
// burn. With nowMs 1000, a row at 1000 counts and one at 1001 does not.
std::vector<StoredMessage> MessageStore::expiredBurns(int64_t nowMs) {
    Statement st(db_, std::string("SELECT ") + kColumns +
                          " FROM messages WHERE burn_expire_at > 0 AND burn_expire_at <= ?1"
                          " AND status <> 'burned'");
    st.bind(1, nowMs);
    return collect(st);
}

// True for any message that has a burn time and is not yet burned, due or not.
bool MessageStore::hasPendingBurns() {
    Statement st(db_, "SELECT 1 FROM messages WHERE burn_expire_at > 0 AND status <> 'burned' LIMIT 1");
    return st.step();
}

// Creates the row, or brings back a deleted one; the draft is left as it was. update_time only
// moves forward: 500 stored and 300 given keeps 500. unread_count grows by one only for an
// incoming unread message. An empty name or avatar keeps the stored one, so a caller without them
// cannot blank the row.
void MessageStore::touchConversation(const ConversationInfo& info, int64_t updateTime, bool incomingUnread) {
    Statement st(db_,
                 "INSERT INTO conversations (chat_id, chat_type, display_name, display_avatar, unread_count,"
                 " is_deleted, update_time) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)"
                 " ON CONFLICT(chat_id) DO UPDATE SET is_deleted = 0,"
                 " update_time = MAX(update_time, excluded.update_time),"
                 " unread_count = unread_count + excluded.unread_count,"
                 " display_name = CASE WHEN excluded.display_name <> '' THEN excluded.display_name"
                 " ELSE display_name END,"
                 " display_avatar = CASE WHEN excluded.display_avatar <> '' THEN excluded.display_avatar"
                 " ELSE display_avatar END");
    st.bind(1, info.chatId)
        .bind(2, info.chatType)
        .bind(3, info.displayName)
        .bind(4, info.displayAvatar)
        .bind(5, static_cast<int64_t>(incomingUnread ? 1 : 0))
        .bind(6, updateTime);
    st.run();
}

void MessageStore::setDraft(const std::string& chatId, const std::string& draft) {
    // Only an existing conversation gets a draft; for an unknown chat nothing is written.
    Statement st(db_, "UPDATE conversations SET draft = ?2 WHERE chat_id = ?1");
    st.bind(1, chatId).bind(2, draft);
    st.run();
}

void MessageStore::clearUnread(const std::string& chatId) {
    Statement st(db_, "UPDATE conversations SET unread_count = 0 WHERE chat_id = ?1");
    st.bind(1, chatId);
    st.run();
}

bool MessageStore::hasUnread() {
    Statement st(db_, "SELECT 1 FROM conversations WHERE unread_count <> 0 AND is_deleted = 0 LIMIT 1");
    return st.step();
}

// Hides the row and zeroes its unread count, but keeps the row and the chat's messages;
// touchConversation brings it back. True when the chat id has a row, even one already hidden.
bool MessageStore::removeConversation(const std::string& chatId) {
    auto lock = db_.lock();
    Statement st(db_, "UPDATE conversations SET is_deleted = 1, unread_count = 0 WHERE chat_id = ?1");
    st.bind(1, chatId);
    st.run();
    return changes(db_) > 0;
}

nlohmann::json MessageStore::conversations(const ConversationFilter& filter) {
    // The last message of each chat comes from the messages themselves, so it can never disagree
    // with what the chat shows. The chosen ids travel as one JSON array, read by SQLite itself; with
    // ids the rows are found through the key (an incoming message reads its one conversation without
    // scanning the thousands of others), without them every conversation is read.
    static constexpr std::string_view kSelect =
        "SELECT c.chat_id, c.chat_type, c.display_name, c.display_avatar, c.unread_count,"
        " c.is_deleted, c.update_time, m.id, m.sender_id, m.status, m.content_type, m.content,"
        " m.timestamp FROM conversations c LEFT JOIN messages m ON m.id = ("
        " SELECT id FROM messages WHERE chat_id = c.chat_id"
        " ORDER BY timestamp DESC, client_message_id DESC LIMIT 1)"
        " WHERE c.is_deleted = 0";
    static const std::string kChosen =
        std::string(kSelect) +
        " AND c.chat_id IN (SELECT value FROM json_each(?1)) ORDER BY c.update_time DESC LIMIT ?2";
    static const std::string kAll = std::string(kSelect) + " ORDER BY c.update_time DESC LIMIT ?2";
    // Both statements are built once. Both bind the limit as ?2, and only kChosen uses ?1.
    Statement st(db_, filter.chatIds ? kChosen : kAll);
    if (filter.chatIds) {
        // The ids go in as one JSON text that json_each splits, so any number of ids fits a single
        // statement.
        st.bind(1, nlohmann::json(*filter.chatIds).dump());
    }
    st.bind(2, filter.limit < 0 ? int64_t{-1} : filter.limit);
    auto out = nlohmann::json::array();
    while (st.step()) {
        nlohmann::json row = {{"chat_id", st.text(0)},
                              {"chat_type", st.text(1)},
                              {"display_name", st.text(2)},
                              {"display_avatar", st.text(3)},
                              {"sender_id", ""},
                              {"send_status", ""},
                              {"last_message", nullptr},
                              {"last_message_id", nullptr},
                              {"unread_count", st.integer(4)},
                              {"is_deleted", st.integer(5)},
                              {"update_time", st.integer(6)},
                              {"last_message_time", 0}};
        // A conversation with no messages keeps the defaults: null last message and id, empty
        // sender and status, time 0.
        if (!st.isNull(7)) {
            row["last_message_id"] = st.integer(7);
            row["sender_id"] = st.text(8);
            row["send_status"] = st.text(9);
            row["last_message"] = MessageStore::previewOf(st.text(10), st.text(11), st.text(9));
            row["last_message_time"] = st.integer(12);
        }
        out.push_back(std::move(row));
    }
    return out;
}

// Picks the list's one-line text in this order: recalled or burned status, then media types, then
// a burn timer in the content, then system notes, then polls, and last the searchable text. A poll
// {"text":"Lunch?"} gives "[Poll] Lunch?".
std::string MessageStore::previewOf(const std::string& contentType, const std::string& content,
                                    const std::string& status) {
    if (status == "recalled") {
        return "[Recalled]";
    }
    if (status == "burned") {
        return "[Burned]";
    }
    if (contentType == "image") {
        return "[Photo]";
    }
    if (contentType == "video") {
        return "[Video]";
    }
    if (contentType == "voice") {
        return "[Voice]";
    }
    if (contentType == "file") {
        return "[File]";
    }
    // Parsed without exceptions, so content that is not JSON yields a discarded value, and
    // is_object is false for it.
    const auto j = nlohmann::json::parse(content, nullptr, false);
    if (intOr(j, "burn_ttl", 0) > 0) {
        return "[Burn after reading]";
    }
    // Notes the system wrote (a friendship begun, a call, a group's change) read as their own text.
    if (contentType == "system" && j.is_object()) {
        const auto payload = j.find("system_message_payload");
        if (payload != j.end() && payload->is_object()) {
            const auto plain = payload->find("plain_text");
            if (plain != payload->end() && plain->is_string() && !plain->get<std::string>().empty()) {
                return plain->get<std::string>();
            }
        }
        // Without a non-empty plain_text in the payload, the note's "text" is used, or empty.
        const auto text = j.find("text");
        return text != j.end() && text->is_string() ? text->get<std::string>() : std::string();
    }
    if (contentType == "poll") {
        const auto text = j.is_object() ? j.find("text") : j.end();
        const std::string title =
            j.is_object() && text != j.end() && text->is_string() ? text->get<std::string>() : std::string();
        return title.empty() ? "[Poll]" : "[Poll] " + title;
    }
    return MessageStore::searchTextOf(contentType, content);
}

// Content that is not a JSON object is taken whole for text messages and gives empty for every
// other type. For an object, text and contact give its "text", file gives file.file_name, and any
// other type gives empty. So a text body of plain "hello" is searched as "hello".
std::string MessageStore::searchTextOf(const std::string& contentType, const std::string& content) {
    const auto j = nlohmann::json::parse(content, nullptr, false);
    if (!j.is_object()) {
        return contentType == "text" ? content : std::string();
    }
    if (contentType == "file") {
        const auto file = j.find("file");
        if (file != j.end() && file->is_object() && file->contains("file_name") &&
            (*file)["file_name"].is_string()) {
            return (*file)["file_name"].get<std::string>();
        }
        return {};
    }
    if (contentType != "text" && contentType != "contact") {
        return {};
    }
    const auto text = j.find("text");
    return text != j.end() && text->is_string() ? text->get<std::string>() : std::string();
}

}  // namespace corvane::core
