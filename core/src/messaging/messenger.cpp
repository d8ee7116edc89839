/*
 * Builds and caches the per-account Messenger and implements its sending path with the helpers the
 * other operations share. A send starts as a StoredMessage from newOwnMessage, is stored and
 * announced by storeAndAnnounce, then deliver uploads any attached files, seals the payload for a
 * peer or posts it into a group's log through the group hooks, and writes only the send's outcome
 * back onto the freshest stored record. Each change to a record is pushed as a chatMessageNew
 * event, followed by a conversationUpdate for its chat. MessengerCache hands out one Messenger for
 * the context's current account and drops it when the context reports an account change.
 */
#include "messaging/messenger.h"

#include <sodium.h>

#include <filesystem>
#include <unordered_map>

#include "base/log.h"
#include "crypto/identity.h"
#include "crypto/peer_json.h"
#include "crypto/random_text.h"
#include "messaging/conversation_notes.h"
#include "messaging/group_hooks.h"
#include "relay/blob_store.h"
#include "relay/relay.h"
#include "social/own_relationships.h"
#include "social/peer_prekeys.h"
#include "social/profile_signature.h"
#include "social/user_directory.h"
#include "system/account.h"
#include "system/context.h"
#include "system/reply.h"

namespace corvane::core {

namespace fs = std::filesystem;

namespace {

// The derivation context for the asset-key cipher; a different context would derive a different
// key, and asset keys already sealed under the old one could no longer be opened.
constexpr char kAssetKeyContext[9] = "CvAssetK";

// The files' keys are sealed at rest under a key of their own, derived from the identity.
std::shared_ptr<const ValueCipher> assetKeyCipher(const Account& account) {
    // Subkey 1 under that context; the derived bytes are zeroed as soon as the cipher has been
    // built, so this local copy does not stay in memory.
    auto key = account.identity().deriveKey(1, kAssetKeyContext);
    auto cipher = std::make_shared<const ValueCipher>(key);
    sodium_memzero(key.data(), key.size());
    return cipher;
}

}  // namespace

// The initializers rely on declaration order (context_, account_, relay_, store_, files_): relay_
// reads context_, and store_ and files_ dereference account_, which is therefore already set.
Messenger::Messenger(Context& context, std::shared_ptr<Account> account)
    : context_(context),
      account_(std::move(account)),
      relay_(context_.relay()),
      store_(account_->database(), assetKeyCipher(*account_)),
      files_(*account_) {}

Messenger::~Messenger() = default;

// Registers the account-change listener once per context, gives an account that is no longer the
// context's current one a fresh uncached Messenger, and otherwise reuses the cached one unless it
// was built for a different Account object.
std::shared_ptr<Messenger> MessengerCache::of(Context& context, const std::shared_ptr<Account>& account) {
    std::lock_guard lock(mutex_);
    if (listening_ != &context) {
        // Kept past the account, the messenger would hold it open: a wipe would wait for it in vain.
        listening_ = &context;
        // The listener holds only a weak reference, so it does not keep the cache alive and does
        // nothing once the cache is gone; the cache must itself be owned by a shared_ptr, or
        // weak_from_this is empty and forget never runs.
        context.onAccountChange([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->forget();
            }
        });
    }
    if (context.account() != account) {
        // A call that outlived its account (closed or wiped meanwhile) gets one of its own, not kept.
        return std::make_shared<Messenger>(context, account);
    }
    // Also rebuilt when the cached messenger serves another Account object, as after a switch
    // whose forget has not run yet.
    if (!messenger_ || &messenger_->account() != account.get()) {
        messenger_ = std::make_shared<Messenger>(context, account);
    }
    return messenger_;
}

// The messenger is moved out under the lock but released only when `dropped` leaves scope after
// the lock is gone, so its destructor, and the release of its account, never runs while mutex_ is
// held; callers still holding it keep it alive.
void MessengerCache::forget() {
    std::shared_ptr<Messenger> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped = std::move(messenger_);
    }
}

bool Messenger::isBlocked(const std::string& senderId) {
    // The account's own record: the relay's row is one the blocked user could delete.
    return ownRelationships().blocks(senderId);
}

// Built anew on each call, with the clock's current time.
OwnRelationships Messenger::ownRelationships() {
    return OwnRelationships(account_->database(), relay_->database(), account_->identity(),
                            context_.clock().nowMs());
}

// A group the hooks do not know yields an empty name and avatar rather than an error.
ConversationInfo Messenger::groupConversation(const std::string& localGroupId) {
    const auto g = messagingGroupHooks().face(*account_, localGroupId);
    return {localGroupId, "G", g ? g->name : "", g ? g->avatar : ""};
}

// Group faces are read at most once per call, and only when some row is a group; a group row
// missing from the faces keeps the store's values, an empty name keeps the stored display_name,
// while the avatar is always replaced, even by an empty one.
nlohmann::json Messenger::conversations(const ConversationFilter& filter) {
    auto rows = store_.conversations(filter);
    std::unordered_map<std::string, GroupFace> groups;
    bool groupsRead = false;
    for (auto& row : rows) {
        if (row.value("chat_type", "") != "G") {
            continue;
        }
        if (!groupsRead) {
            groups = messagingGroupHooks().faces(*account_);
            groupsRead = true;
        }
        const auto it = groups.find(row.value("chat_id", ""));
        if (it == groups.end()) {
            continue;
        }
        if (!it->second.name.empty()) {
            row["display_name"] = it->second.name;
        }
        row["display_avatar"] = it->second.avatar;
    }
    return rows;
}

ConversationInfo Messenger::conversationOf(const std::string& peerId) {
    // The same title a remark or a profile change gives the conversation, so a message arriving
    // never puts the nickname back over the account's remark.
    UserDirectory directory(*relay_, *account_);
    return privateConversation(directory, peerId);
}

// An empty list pushes nothing; otherwise one event carries all the messages as a JSON array.
void Messenger::pushMessages(const std::vector<StoredMessage>& messages) {
    if (messages.empty()) {
        return;
    }
    auto list = nlohmann::json::array();
    for (const auto& m : messages) {
        list.push_back(m.toJson());
    }
    context_.events().pushJson("chatMessageNew", list);
}

void Messenger::pushConversationUpdate(const std::string& chatId) {
    context_.events().push("conversationUpdate", chatId);
}

// A directory failure is caught so the prekey kept locally can still be used; its text becomes the
// error only when no key is found at all, e.g. an unreachable relay with a kept prekey still lets
// the send go on.
std::array<uint8_t, 32> Messenger::peerBoxKey(const std::string& peerId) {
    std::optional<VerifiedPrekey> published;
    std::string why = "the user has no usable key";
    try {
        published = UserDirectory::verifiedPrekey(*relay_, peerId);
    } catch (const std::runtime_error& e) {
        why = e.what();
    }
    // The last prekey the peer's identity signed, as kept here, when the relay's copy is not usable.
    const auto key = PeerPrekeys(account_->database(), context_.clock().nowMs()).boxKey(peerId, published);
    if (!key) {
        throw MethodError(kCodeFailed, why);
    }
    return *key;
}

// Sender, recipient and time are stamped before sealing, so they are covered by the seal; throws
// when peerBoxKey finds no key.
void Messenger::postToPeer(const std::string& peerId, nlohmann::json payload, int64_t signedTime) {
    payload["sender_id"] = account_->userId();
    payload["recipient_id"] = peerId;
    // Signed with the rest: the peer applies a change only when it is newer than the last one, and
    // checks time windows against it rather than against the relay's clock.
    payload["ts"] = signedTime != 0 ? signedTime : context_.clock().nowMs();
    relay_->post(account_->userId(), peerId, kEnvelopeKind,
                 ContentSeal::seal(payload, account_->identity(), peerBoxKey(peerId)));
}

// The message stays "sending" until deliver sets "sent" or "failed"; burn_ttl is added only for a
// positive integer stored under "chatBurnTtl:<chatId>", e.g. 30 turns {"text":"hi"} into
// {"text":"hi","burn_ttl":30}, while 0, a negative or a non-integer leaves the content as it is.
StoredMessage Messenger::newOwnMessage(const std::string& chatId, const std::string& contentType,
                                       nlohmann::json content, const std::string& chatType) {
    StoredMessage m;
    m.chatId = chatId;
    m.chatType = chatType;
    m.senderId = account_->userId();
    m.clientMessageId = randomHex(16);
    m.contentType = contentType;
    m.timestamp = context_.clock().nowMs();
    m.status = "sending";
    // The burn time chosen for the chat travels with the message.
    if (const auto ttl = account_->kv().get("chatBurnTtl:" + chatId);
        ttl && ttl->is_number_integer() && ttl->get<int64_t>() > 0) {
        content["burn_ttl"] = ttl->get<int64_t>();
    }
    m.content = content.dump();
    return m;
}

// Throws when the store refuses the insert, before any conversation change or event; the message
// is pushed before its conversation update.
StoredMessage Messenger::storeAndAnnounce(StoredMessage message) {
    if (!store_.insert(message)) {
        throw MethodError(kCodeFailed, "duplicate message");
    }
    store_.touchConversation(
        message.chatType == "G" ? groupConversation(message.chatId) : conversationOf(message.chatId),
        message.timestamp, false);
    pushMessages({message});
    pushConversationUpdate(message.chatId);
    return message;
}

// Exceptions do not leave this method: any failure while uploading, sealing or posting marks the
// message "failed" and keeps the error text for its metadata.
StoredMessage Messenger::deliver(StoredMessage m) {
    std::string failure;
    try {
        nlohmann::json payload = {{"op", "message"},
                                  {"chat_type", "P"},
                                  {"client_message_id", m.clientMessageId},
                                  {"content_type", m.contentType},
                                  {"content", m.content},
                                  {"timestamp", m.timestamp},
                                  {"reply_to_message_id", m.replyToMessageId},
                                  {"metadata", m.metadata},
                                  {"file_size", m.fileSize},
                                  {"width", m.width},
                                  {"height", m.height},
                                  {"video_duration", m.videoDuration},
                                  {"voice_duration", m.voiceDuration}};
        // Files are uploaded only while the asset record has no file key, so a resend after a
        // successful upload reuses the saved ids and keys; "uploading" is stored and pushed first
        // so the client sees the state during the upload.
        if (!m.assetFileId.empty()) {
            auto asset = store_.asset(m.senderId, m.clientMessageId).value_or(AssetRecord{});
            BlobStore blobs(relay_->directory());
            if (asset.fileKey.empty()) {
                m.assetStatus = "uploading";
                store_.update(m);
                pushMessages({m});
                const auto stored = blobs.putFile(files_.pathOf(m.assetFileId, asset.fileExt));
                asset.fileId = stored.fileId;
                asset.fileKey = stored.key;
                if (!m.thumbnailFileId.empty()) {
                    const auto thumb = blobs.putFile(files_.pathOf(m.thumbnailFileId, asset.thumbExt));
                    asset.thumbId = thumb.fileId;
                    asset.thumbKey = thumb.key;
                }
                // Saved straight after the upload, so a later failure while posting does not cause
                // a second upload on resend.
                store_.saveAsset(m.senderId, m.clientMessageId, asset);
            }
            payload["asset"] = {{"file_id", asset.fileId}, {"key", asset.fileKey}, {"ext", asset.fileExt}};
            if (!asset.thumbKey.empty()) {
                payload["thumbnail"] = {
                    {"file_id", asset.thumbId}, {"key", asset.thumbKey}, {"ext", asset.thumbExt}};
            }
            m.assetStatus = "done";
        }
        // The signature is computed over the payload without op and chat_type, as it was posted,
        // and the log's time replaces the local timestamp.
        if (m.chatType == "G") {
            // One sealed row in the group's log for every member; its time is the message's time.
            payload.erase("op");
            payload.erase("chat_type");
            const auto posted =
                messagingGroupHooks().post(context_, account_, m.chatId, "message", payload, true);
            m.serverMessageId = std::to_string(posted.id);
            m.serverTs = posted.time;
            m.timestamp = posted.time;
            m.signature = ContentSeal::signatureOf(payload.dump(), account_->identity());
        } else {
            // Sender and recipient go in before both sealing and signing, so the stored signature
            // covers the same payload the peer opens; serverTs is the local clock after the post.
            payload["sender_id"] = account_->userId();
            payload["recipient_id"] = m.chatId;
            const auto sealed = ContentSeal::seal(payload, account_->identity(), peerBoxKey(m.chatId));
            m.signature = ContentSeal::signatureOf(payload.dump(), account_->identity());
            const int64_t id = relay_->post(account_->userId(), m.chatId, kEnvelopeKind, sealed);
            m.serverMessageId = std::to_string(id);
            m.serverTs = context_.clock().nowMs();
        }
        m.fingerprint = ContentSeal::fingerprintOf(m.signature);
        m.signatureValid = true;
        m.status = "sent";
    } catch (const std::exception& e) {
        m.status = "failed";
        failure = e.what();
    }
    // Only the outcome of the send is written: a receipt or a reaction that arrived meanwhile stays.
    const auto updated = store_.modify(m.senderId, m.clientMessageId, [&](StoredMessage& fresh) {
        auto meta = nlohmann::json::parse(fresh.metadata.empty() ? "{}" : fresh.metadata, nullptr, false);
        if (!meta.is_object()) {
            meta = nlohmann::json::object();
        }
        if (failure.empty()) {
            meta.erase("sent_failed");
        } else {
            meta["sent_failed"] = failure;
            // Only an asset that never reached "done" is marked failed: when the upload succeeded
            // but the post failed, the asset stays "done" and a resend skips the upload.
            if (!m.assetFileId.empty() && m.assetStatus != "done") {
                m.assetStatus = "failed";
                meta["asset"] = {{"failed_err", failure}};
            }
        }
        // Metadata that ends up empty is stored as an empty string rather than "{}".
        fresh.metadata = meta.empty() ? std::string() : meta.dump();
        fresh.status = m.status;
        fresh.assetStatus = m.assetStatus;
        fresh.serverMessageId = m.serverMessageId;
        fresh.serverTs = m.serverTs;
        fresh.timestamp = m.timestamp;  // a group message takes the log's time
        fresh.signature = m.signature;
        fresh.fingerprint = m.fingerprint;
        fresh.signatureValid = m.signatureValid;
        return true;
    });
    if (updated) {
        m = *updated;
    }
    pushMessages({m});
    pushConversationUpdate(m.chatId);
    return m;
}

// Covers the main file and the thumbnail; an empty id or one BlobStore::isValidFileId refuses is
// skipped, so no path is built from it, and removed ids are collected only when removedIds is
// given.
void Messenger::removeFiles(const StoredMessage& m, std::vector<std::string>* removedIds) {
    const auto asset = store_.asset(m.senderId, m.clientMessageId).value_or(AssetRecord{});
    for (const auto& [id, ext] :
         {std::pair{m.assetFileId, asset.fileExt}, std::pair{m.thumbnailFileId, asset.thumbExt}}) {
        if (id.empty() || !BlobStore::isValidFileId(id)) {
            continue;
        }
        files_.remove(id, ext);
        if (removedIds) {
            removedIds->push_back(id);
        }
    }
}

}  // namespace corvane::core
