#include "messaging/messenger.h"

#include <filesystem>

#include "crypto/random_text.h"
#include "relay/relay.h"
#include "store/blob_store.h"
#include "system/account.h"
#include "system/context.h"
#include "system/reply.h"

namespace corvane::core {

namespace fs = std::filesystem;

Messenger::Messenger(Context& context, std::shared_ptr<Account> account)
    : context_(context),
      account_(std::move(account)),
      relay_(context_.relay()),
      store_(account_->database()),
      files_(*account_) {
    // Blocks are kept by the relay like every rule the servers enforce; the table is shared with the
    // relationship area, which writes it.
    relay_->database().exec(
        "CREATE TABLE IF NOT EXISTS blocks (blocker_id TEXT NOT NULL, blocked_id TEXT NOT NULL,"
        " PRIMARY KEY (blocker_id, blocked_id))");
}

Messenger::~Messenger() = default;

bool Messenger::isBlocked(const std::string& senderId) {
    Statement st(relay_->database(), "SELECT 1 FROM blocks WHERE blocker_id = ?1 AND blocked_id = ?2");
    st.bind(1, account_->userId()).bind(2, senderId);
    return st.step();
}

ConversationInfo Messenger::conversationOf(const std::string& peerId) {
    ConversationInfo info{peerId, "P", "", ""};
    if (const auto user = relay_->findUser(peerId)) {
        info.displayName = user->value("nickname", "");
        info.displayAvatar = user->value("avatar_url", "");
    }
    return info;
}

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

std::array<uint8_t, 32> Messenger::peerBoxKey(const std::string& peerId) {
    const auto user = relay_->findUser(peerId);
    if (!user) {
        throw MethodError(kCodeFailed, "user not found");
    }
    const auto key = ContentSeal::boxKeyFromBase64(user->value("prekey_public_key", ""));
    if (!key) {
        throw MethodError(kCodeFailed, "the user has no usable key");
    }
    return *key;
}

void Messenger::postToPeer(const std::string& peerId, nlohmann::json payload) {
    payload["sender_id"] = account_->userId();
    payload["recipient_id"] = peerId;
    relay_->post(account_->userId(), peerId, kEnvelopeKind,
                 ContentSeal::seal(payload, account_->identity(), peerBoxKey(peerId)));
}

StoredMessage Messenger::newOwnMessage(const std::string& chatId, const std::string& contentType,
                                       nlohmann::json content) {
    StoredMessage m;
    m.chatId = chatId;
    // chatType is "P" by default: only private chats are sent here.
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

StoredMessage Messenger::storeAndAnnounce(StoredMessage message) {
    if (!store_.insert(message)) {
        throw MethodError(kCodeFailed, "duplicate message");
    }
    store_.touchConversation(conversationOf(message.chatId), message.timestamp, false);
    pushMessages({message});
    pushConversationUpdate(message.chatId);
    return message;
}

StoredMessage Messenger::deliver(StoredMessage m) {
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
                store_.saveAsset(m.senderId, m.clientMessageId, asset);
            }
            payload["asset"] = {{"file_id", asset.fileId}, {"key", asset.fileKey}, {"ext", asset.fileExt}};
            if (!asset.thumbKey.empty()) {
                payload["thumbnail"] = {
                    {"file_id", asset.thumbId}, {"key", asset.thumbKey}, {"ext", asset.thumbExt}};
            }
            m.assetStatus = "done";
        }
        payload["sender_id"] = account_->userId();
        payload["recipient_id"] = m.chatId;
        const auto sealed = ContentSeal::seal(payload, account_->identity(), peerBoxKey(m.chatId));
        const std::string text = payload.dump();
        m.signature = ContentSeal::signatureOf(text, account_->identity());
        m.fingerprint = ContentSeal::fingerprintOf(m.signature);
        m.signatureValid = true;
        const int64_t id = relay_->post(account_->userId(), m.chatId, kEnvelopeKind, sealed);
        m.serverMessageId = std::to_string(id);
        m.serverTs = context_.clock().nowMs();
        m.status = "sent";
        auto meta = nlohmann::json::parse(m.metadata.empty() ? "{}" : m.metadata, nullptr, false);
        if (meta.is_object() && meta.contains("sent_failed")) {
            meta.erase("sent_failed");
            m.metadata = meta.empty() ? std::string() : meta.dump();
        }
    } catch (const std::exception& e) {
        m.status = "failed";
        auto meta = nlohmann::json::parse(m.metadata.empty() ? "{}" : m.metadata, nullptr, false);
        if (!meta.is_object()) {
            meta = nlohmann::json::object();
        }
        meta["sent_failed"] = e.what();
        if (!m.assetFileId.empty() && m.assetStatus != "done") {
            m.assetStatus = "failed";
            meta["asset"] = {{"failed_err", e.what()}};
        }
        m.metadata = meta.dump();
    }
    store_.update(m);
    pushMessages({m});
    pushConversationUpdate(m.chatId);
    return m;
}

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
