// Receiving: opening envelopes, storing messages and applying the peer's changes.
#include <filesystem>
#include <set>

#include "crypto/prekey_store.h"
#include "messaging/messenger.h"
#include "relay/relay.h"
#include "store/blob_store.h"
#include "system/account.h"
#include "system/context.h"
#include "system/log.h"
#include "system/reply.h"
#include "system/request.h"

namespace corvane::core {

namespace {

// Edits, recalls and reactions of the peer are timed by the relay's clock on both ends; a little
// slack covers the time the original spent on its way.
constexpr int64_t kRelaySlackMs = 10'000;

const std::set<std::string>& receivableKinds() {
    static const std::set<std::string> kinds = {"text", "image", "video", "voice", "file", "contact"};
    return kinds;
}

// The "asset" or "thumbnail" member of a payload: an id of ours, a key and a safe extension.
std::optional<std::pair<std::string, std::pair<std::string, std::string>>> assetOf(
    const nlohmann::json& payload, const char* key) {
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_object()) {
        return std::nullopt;
    }
    const auto id = requireString(*it, "file_id");
    const auto fileKey = requireString(*it, "key");
    const auto ext = requireString(*it, "ext");
    if (!BlobStore::isValidFileId(id) || !LocalFiles::isSafeExtension(ext)) {
        throw MethodError(kCodeBadRequest, "unsafe file name");
    }
    return std::pair{id, std::pair{fileKey, ext}};
}

}  // namespace

void Messenger::receive(const Envelope& envelope) {
    if (envelope.kind != kEnvelopeKind) {
        return;
    }
    // A body sealed to a prekey published after a rotation is brought to the phrase's own prekey.
    const auto opened = ContentSeal::open(PrekeyStore(*account_).resealToPhrasePrekey(envelope.body),
                                          account_->identity(), envelope.sender);
    if (!opened) {
        logDebug("messaging", "dropped an envelope that does not open");
        return;
    }
    if (isBlocked(envelope.sender)) {
        return;  // blocked senders are dropped without a trace
    }
    if (opened->payload.value("recipient_id", "") != account_->userId()) {
        logDebug("messaging", "dropped an envelope addressed to someone else");
        return;
    }
    const auto op = opened->payload.value("op", "");
    if (op == "message") {
        receiveMessage(envelope, *opened);
        return;
    }
    // Everything but a new message changes an existing one: only a signature of the sender counts.
    if (!opened->valid) {
        logDebug("messaging", "dropped an unsigned change of kind " + op);
        return;
    }
    if (op == "edit" || op == "recall") {
        receiveEdit(envelope, *opened, op == "recall");
    } else if (op == "react") {
        receiveReact(envelope, *opened);
    } else if (op == "delivered") {
        receiveDelivered(envelope, *opened);
    } else if (op == "burn_read") {
        receiveBurnRead(envelope, *opened);
    }
}

void Messenger::receiveMessage(const Envelope& envelope, const OpenedContent& opened) {
    const auto& p = opened.payload;
    StoredMessage m;
    m.chatId = envelope.sender;
    // chatType is "P" by default: only private chats are sent here.
    m.senderId = envelope.sender;
    m.clientMessageId = requireString(p, "client_message_id");
    m.contentType = requireString(p, "content_type");
    if (m.clientMessageId.empty() || m.clientMessageId.size() > 64 ||
        !receivableKinds().count(m.contentType)) {
        throw MethodError(kCodeBadRequest, "unreadable message");
    }
    const auto content = nlohmann::json::parse(requireString(p, "content"), nullptr, false);
    if (!content.is_object()) {
        throw MethodError(kCodeBadRequest, "unreadable content");
    }
    m.content = content.dump();
    m.timestamp = optionalInt(p, "timestamp", envelope.createdAt);
    m.replyToMessageId = optionalInt(p, "reply_to_message_id", 0);
    // Only the quotation is taken from the sender; everything else in the metadata is ours.
    const auto meta = nlohmann::json::parse(p.value("metadata", ""), nullptr, false);
    if (meta.is_object() && meta.contains("reply_metadata") && meta["reply_metadata"].is_object()) {
        m.metadata = nlohmann::json{{"reply_metadata", meta["reply_metadata"]}}.dump();
    }
    m.status = "received";
    m.serverMessageId = std::to_string(envelope.id);
    m.serverTs = envelope.createdAt;
    m.deliveredAt = context_.clock().nowMs();
    m.signature = opened.signature;
    m.fingerprint = opened.fingerprint;
    m.signatureValid = opened.valid;
    m.fileSize = optionalInt(p, "file_size", 0);
    m.width = optionalInt(p, "width", 0);
    m.height = optionalInt(p, "height", 0);
    m.videoDuration = optionalInt(p, "video_duration", 0);
    m.voiceDuration = optionalInt(p, "voice_duration", 0);
    const auto asset = assetOf(p, "asset");
    const auto thumb = assetOf(p, "thumbnail");
    if (asset) {
        m.assetFileId = asset->first;
        m.assetStatus = "downloading";
        if (thumb) {
            m.thumbnailFileId = thumb->first;
        }
    }
    if (!store_.insert(m)) {
        return;  // already here: the sender resent it
    }
    if (asset) {
        store_.saveAsset(
            m.senderId, m.clientMessageId,
            AssetRecord{asset->first, asset->second.first, asset->second.second, thumb ? thumb->first : "",
                        thumb ? thumb->second.first : "", thumb ? thumb->second.second : ""});
    }
    const auto info = conversationOf(m.chatId);
    store_.touchConversation(info, m.timestamp, true);
    pushMessages({m});
    pushConversationUpdate(m.chatId);
    context_.events().pushJson("notificationPush",
                               {{"title", info.displayName.empty() ? m.senderId : info.displayName},
                                {"body", MessageStore::previewOf(m.contentType, m.content, m.status)},
                                {"chat_id", m.chatId},
                                {"chat_type", m.chatType}});
    try {
        postToPeer(
            m.senderId,
            {{"op", "delivered"}, {"client_message_id", m.clientMessageId}, {"delivered_at", m.deliveredAt}});
    } catch (const std::exception& e) {
        logDebug("messaging", std::string("delivery receipt not sent: ") + e.what());
    }
    if (asset) {
        download(m);
    }
}

void Messenger::download(StoredMessage m) {
    const auto asset = store_.asset(m.senderId, m.clientMessageId);
    if (!asset || asset->fileKey.empty()) {
        return;
    }
    BlobStore blobs(relay_->directory());
    try {
        blobs.fetchTo(asset->fileId, asset->fileKey, files_.pathOf(asset->fileId, asset->fileExt));
        if (!asset->thumbId.empty()) {
            blobs.fetchTo(asset->thumbId, asset->thumbKey, files_.pathOf(asset->thumbId, asset->thumbExt));
        }
        m.assetStatus = "done";
        auto meta = nlohmann::json::parse(m.metadata.empty() ? "{}" : m.metadata, nullptr, false);
        if (meta.is_object() && meta.contains("asset")) {
            meta.erase("asset");
            m.metadata = meta.empty() ? std::string() : meta.dump();
        }
    } catch (const std::exception& e) {
        m.assetStatus = "failed";
        auto meta = nlohmann::json::parse(m.metadata.empty() ? "{}" : m.metadata, nullptr, false);
        if (!meta.is_object()) {
            meta = nlohmann::json::object();
        }
        meta["asset"] = {{"failed_err", e.what()}};
        m.metadata = meta.dump();
    }
    store_.update(m);
    pushMessages({m});
    if (m.assetStatus == "done" && m.contentType == "video" && m.thumbnailFileId.empty()) {
        // The client makes the thumbnail and hands it back with net.updateReceivedVideoThumbnail.
        context_.events().pushJson("assetVideoThumbnailUpdated",
                                   {{"sender_id", m.senderId},
                                    {"client_message_id", m.clientMessageId},
                                    {"file_path", files_.pathOf(asset->fileId, asset->fileExt)}});
    }
}

void Messenger::retryDownload(const std::string& senderId, const std::string& clientMessageId) {
    auto m = store_.find(senderId, clientMessageId);
    if (!m || m->assetFileId.empty() || m->senderId == account_->userId()) {
        throw MethodError(kCodeFailed, "message not found");
    }
    if (m->status == "recalled" || m->status == "burned") {
        throw MethodError(kCodeFailed, "this message can no longer be downloaded");
    }
    m->assetStatus = "downloading";
    store_.update(*m);
    pushMessages({*m});
    download(*m);
}

void Messenger::updateReceivedVideoThumbnail(const nlohmann::json& body) {
    const auto path = requireString(body, "file_path");
    auto m = store_.find(requireString(body, "sender_id"), requireString(body, "client_message_id"));
    if (!m || m->contentType != "video" || m->status == "recalled" || m->status == "burned") {
        throw MethodError(kCodeFailed, "message not found");
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw MethodError(kCodeFailed, "file not found");
    }
    const auto ext = LocalFiles::extensionOf(path);
    auto asset = store_.asset(m->senderId, m->clientMessageId)
                     .value_or(AssetRecord{m->assetFileId, "", "", "", "", ""});
    if (!m->thumbnailFileId.empty()) {
        files_.remove(m->thumbnailFileId, asset.thumbExt);
    }
    m->thumbnailFileId = files_.copyIn(path, ext);
    asset.thumbId = m->thumbnailFileId;
    asset.thumbExt = ext;
    asset.thumbKey.clear();
    store_.saveAsset(m->senderId, m->clientMessageId, asset);
    store_.update(*m);
    pushMessages({*m});
}

void Messenger::receiveEdit(const Envelope& envelope, const OpenedContent& opened, bool recall) {
    // Looked up under the signer's own id: nobody else's message can be reached.
    auto m = store_.find(envelope.sender, requireString(opened.payload, "client_message_id"));
    if (!m || m->status == "recalled" || m->status == "burned") {
        return;
    }
    const int64_t window = recall ? kRecallWindowMs : kEditWindowMs;
    if (m->serverTs > 0 && envelope.createdAt - m->serverTs >= window + kRelaySlackMs) {
        logDebug("messaging", "dropped a change that came too late");
        return;
    }
    if (recall) {
        applyRecall(*m);
    } else {
        if (m->contentType != "text") {
            return;
        }
        auto content = nlohmann::json::parse(m->content, nullptr, false);
        if (!content.is_object()) {
            content = nlohmann::json::object();
        }
        content["text"] = requireString(opened.payload, "text");
        m->content = content.dump();
        m->status = "edited";
    }
    store_.update(*m);
    pushMessages({*m});
    pushConversationUpdate(m->chatId);
}

void Messenger::receiveReact(const Envelope& envelope, const OpenedContent& opened) {
    auto m = store_.find(requireString(opened.payload, "target_sender_id"),
                         requireString(opened.payload, "client_message_id"));
    // A reaction only reaches a message of the chat with the reacting peer.
    if (!m || m->chatId != envelope.sender) {
        return;
    }
    const auto emoji = requireString(opened.payload, "emoji");
    const auto action = requireString(opened.payload, "action");
    auto meta = nlohmann::json::parse(m->metadata.empty() ? "{}" : m->metadata, nullptr, false);
    if (!meta.is_object()) {
        meta = nlohmann::json::object();
    }
    if (!meta.contains("reactions") || !meta["reactions"].is_object()) {
        meta["reactions"] = nlohmann::json::object();
    }
    auto& reactions = meta["reactions"];
    if (action == "add") {
        reactions[emoji][envelope.sender] = 1;
    } else if (reactions.contains(emoji) && reactions[emoji].is_object()) {
        reactions[emoji].erase(envelope.sender);
        if (reactions[emoji].empty()) {
            reactions.erase(emoji);
        }
    }
    m->metadata = meta.dump();
    store_.update(*m);
    pushMessages({*m});
}

void Messenger::receiveDelivered(const Envelope& envelope, const OpenedContent& opened) {
    auto m = store_.find(account_->userId(), requireString(opened.payload, "client_message_id"));
    if (!m || m->chatId != envelope.sender || m->deliveredAt != 0) {
        return;
    }
    m->deliveredAt = optionalInt(opened.payload, "delivered_at", envelope.createdAt);
    if (m->deliveredAt <= 0) {
        m->deliveredAt = envelope.createdAt;
    }
    store_.update(*m);
    pushMessages({*m});
}

void Messenger::receiveBurnRead(const Envelope& envelope, const OpenedContent& opened) {
    auto m = store_.find(requireString(opened.payload, "target_sender_id"),
                         requireString(opened.payload, "client_message_id"));
    if (!m || m->chatId != envelope.sender || m->status == "burned") {
        return;
    }
    const int64_t expireAt = optionalInt(opened.payload, "expire_at", 0);
    if (expireAt <= 0 || (m->burnExpireAt != 0 && m->burnExpireAt <= expireAt)) {
        return;
    }
    startBurn(*m, expireAt);
}

}  // namespace corvane::core
