// Receiving: opening envelopes, storing messages and applying the peer's changes.
#include <algorithm>
#include <filesystem>
#include <string_view>

#include "base/log.h"
#include "crypto/peer_json.h"
#include "messaging/messenger.h"
#include "messaging/received_text.h"
#include "relay/blob_store.h"
#include "relay/relay.h"
#include "relay/relay_limits.h"
#include "social/own_relationships.h"
#include "social/prekey_store.h"
#include "system/account.h"
#include "system/after_commit.h"
#include "system/context.h"
#include "system/reply.h"
#include "system/request.h"

namespace corvane::core {

namespace {

// Edits, recalls and reactions are timed by the sender's signed clock; a little slack covers the
// difference between the two clocks and the time the original spent on its way.
constexpr int64_t kSignedSlackMs = 10'000;
// Bounds on what a peer's message may hold.
constexpr size_t kMaxIdBytes = 64;
constexpr size_t kMaxContentBytes = 128 * 1024;
constexpr size_t kMaxMetadataBytes = 64 * 1024;
constexpr int64_t kMaxBurnTtlSeconds = 365LL * 24 * 3600;

// A constant table, nothing to destroy: the poller may still run while statics are destroyed.
bool isReceivableKind(std::string_view kind) {
    static constexpr std::string_view kKinds[] = {"text", "image", "video", "voice", "file", "contact"};
    return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

struct ReceivedAsset {
    std::string relayId;
    std::string key;
    std::string ext;
};

// The "asset" or "thumbnail" member of a payload: an id on the relay, a key and a safe extension.
std::optional<ReceivedAsset> assetOf(const nlohmann::json& payload, const char* key) {
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_object()) {
        throw PeerInputError(std::string("\"") + key + "\" must be an object");
    }
    ReceivedAsset asset{peerText(*it, "file_id", kMaxIdBytes), peerText(*it, "key", 128),
                        peerText(*it, "ext", 16)};
    if (!BlobStore::isValidFileId(asset.relayId) || !LocalFiles::isSafeExtension(asset.ext)) {
        throw PeerInputError("unsafe file name");
    }
    return asset;
}

// The content object of a received message, with the shape of every field the core reads later.
nlohmann::json contentOf(const nlohmann::json& payload) {
    auto content = parsePeerObject(peerText(payload, "content", kMaxContentBytes));
    if (!content) {
        throw PeerInputError("unreadable content");
    }
    // Present means a whole number of seconds: null or a text would be read as something else later.
    if (const auto ttl = content->find("burn_ttl"); ttl != content->end() && !ttl->is_number_integer()) {
        throw PeerInputError("\"burn_ttl\" must be an integer");
    }
    peerInt(*content, "burn_ttl", 0, 0, kMaxBurnTtlSeconds);
    peerOptionalText(*content, "text", kMaxContentBytes);
    if (const auto file = content->find("file"); file != content->end() && !file->is_object()) {
        throw PeerInputError("\"file\" must be an object");
    }
    return *content;
}

// The peer's metadata: only the quotation is taken from it; everything else in the metadata is ours.
std::string metadataOf(const nlohmann::json& payload) {
    const auto text = peerOptionalText(payload, "metadata", kMaxMetadataBytes);
    if (text.empty()) {
        return {};
    }
    const auto meta = parsePeerObject(text);
    if (!meta) {
        throw PeerInputError("\"metadata\" must be an object");
    }
    const auto quote = meta->find("reply_metadata");
    if (quote == meta->end() || quote->is_null()) {
        return {};
    }
    if (!quote->is_object()) {
        throw PeerInputError("\"reply_metadata\" must be an object");
    }
    return nlohmann::json{{"reply_metadata", *quote}}.dump();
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
    if (textOr(opened->payload, "recipient_id") != account_->userId()) {
        logDebug("messaging", "dropped an envelope addressed to someone else");
        return;
    }
    const auto op = textOr(opened->payload, "op");
    if (op == "message") {
        receiveMessage(envelope, *opened);
        return;
    }
    // Everything but a new message changes an existing one: only a signature of the sender counts.
    if (!opened->valid) {
        logDebug("messaging", "dropped an unsigned change");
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

int64_t Messenger::signedTimeOf(const OpenedContent& opened) {
    const int64_t ts = peerInt(opened.payload, "ts", 0, 0, INT64_MAX);
    if (ts <= 0 || ts > context_.clock().nowMs() + kSignedSlackMs) {
        throw PeerInputError("the change carries no usable signed time");
    }
    return ts;
}

void Messenger::receiveMessage(const Envelope& envelope, const OpenedContent& opened) {
    const auto& p = opened.payload;
    StoredMessage m;
    m.chatId = envelope.sender;
    // chatType is "P" by default: only private chats are sent here.
    m.senderId = envelope.sender;
    m.clientMessageId = peerText(p, "client_message_id", kMaxIdBytes);
    m.contentType = peerText(p, "content_type", 16);
    if (m.clientMessageId.empty() || !isReceivableKind(m.contentType)) {
        throw PeerInputError("unreadable message");
    }
    if (!opened.valid && !ownRelationships().isFriend(envelope.sender)) {
        // A forged message only stays where the chat it claims exists, to be shown as failing its check.
        logDebug("messaging", "dropped a message whose signature fails");
        return;
    }
    if (store_.isTombstoned(m.senderId, m.clientMessageId)) {
        return;  // deleted here: a copy posted again does not bring it back
    }
    const auto content = contentOf(p);
    ReceivedText::requireWithinBudget(content);
    m.content = content.dump();
    m.timestamp = peerInt(p, "timestamp", envelope.createdAt, 0, INT64_MAX);
    m.replyToMessageId = peerInt(p, "reply_to_message_id", 0, INT64_MIN, INT64_MAX);
    m.metadata = metadataOf(p);
    m.status = "received";
    m.serverMessageId = std::to_string(envelope.id);
    m.serverTs = envelope.createdAt;
    m.deliveredAt = context_.clock().nowMs();
    m.signature = opened.signature;
    m.fingerprint = opened.fingerprint;
    m.signatureValid = opened.valid;
    m.fileSize = peerInt(p, "file_size", 0, 0, INT64_MAX);
    m.width = peerInt(p, "width", 0, 0, INT32_MAX);
    m.height = peerInt(p, "height", 0, 0, INT32_MAX);
    m.videoDuration = peerInt(p, "video_duration", 0, 0, INT64_MAX);
    m.voiceDuration = peerInt(p, "voice_duration", 0, 0, INT64_MAX);
    const auto asset = assetOf(p, "asset");
    const auto thumb = assetOf(p, "thumbnail");
    // The local files get names of our own: an id chosen by the sender could reach a file that came
    // from someone else. The relay's ids stay in the asset record only. A forged message gets no files.
    const bool withFiles = asset && opened.valid;
    if (withFiles) {
        m.assetFileId = BlobStore::newFileId();
        m.assetStatus = "downloading";
        if (thumb) {
            m.thumbnailFileId = BlobStore::newFileId();
        }
    }
    if (!store_.insert(m)) {
        return;  // already here: the sender resent it
    }
    if (withFiles) {
        store_.saveAsset(m.senderId, m.clientMessageId,
                         AssetRecord{asset->relayId, asset->key, asset->ext, thumb ? thumb->relayId : "",
                                     thumb ? thumb->key : "", thumb ? thumb->ext : ""});
    }
    if (!opened.valid) {
        // Shown in its chat, marked by its details; never announced, counted or acknowledged.
        pushMessages({m});
        return;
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
    // The receipt and the download wait until the message is stored for good.
    AfterCommit::later([this, m] {
        try {
            postToPeer(m.senderId, {{"op", "delivered"},
                                    {"client_message_id", m.clientMessageId},
                                    {"delivered_at", m.deliveredAt}});
        } catch (const std::exception& e) {
            logDebug("messaging", "delivery receipt not sent", e.what());
        }
        if (!m.assetFileId.empty()) {
            download(m);
        }
    });
}

void Messenger::download(StoredMessage m) {
    const auto asset = store_.asset(m.senderId, m.clientMessageId);
    if (!asset || asset->fileKey.empty() || m.assetFileId.empty()) {
        return;
    }
    BlobStore blobs(relay_->directory());
    std::string failure;
    try {
        // The transfer's progress, for whoever shows it: at most one event per tenth, and the end.
        int lastTenth = -1;
        blobs.fetchTo(asset->fileId, asset->fileKey, files_.pathOf(m.assetFileId, asset->fileExt),
                      [&](uint64_t done, uint64_t total) {
                          const int tenth = total == 0 ? 10 : static_cast<int>(done * 10 / total);
                          if (tenth == lastTenth) {
                              return;
                          }
                          lastTenth = tenth;
                          context_.events().push("assetDownloadProgress",
                                                 nlohmann::json{{"sender_id", m.senderId},
                                                                {"client_message_id", m.clientMessageId},
                                                                {"received", done},
                                                                {"total", total}}
                                                     .dump());
                      });
        if (!asset->thumbId.empty() && !asset->thumbKey.empty() && !m.thumbnailFileId.empty()) {
            blobs.fetchTo(asset->thumbId, asset->thumbKey, files_.pathOf(m.thumbnailFileId, asset->thumbExt),
                          {}, relay_limits::kThumbnail);
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Only the download's own columns change: a reaction or an edit that came meanwhile stays.
    const auto updated = store_.modify(m.senderId, m.clientMessageId, [&](StoredMessage& fresh) {
        if (fresh.assetFileId != m.assetFileId) {
            return false;  // recalled or burned meanwhile
        }
        auto meta = nlohmann::json::parse(fresh.metadata.empty() ? "{}" : fresh.metadata, nullptr, false);
        if (!meta.is_object()) {
            meta = nlohmann::json::object();
        }
        if (failure.empty()) {
            fresh.assetStatus = "done";
            meta.erase("asset");
        } else {
            fresh.assetStatus = "failed";
            meta["asset"] = {{"failed_err", failure}};
        }
        fresh.metadata = meta.empty() ? std::string() : meta.dump();
        return true;
    });
    if (!updated) {
        files_.remove(m.assetFileId, asset->fileExt);
        files_.remove(m.thumbnailFileId, asset->thumbExt);
        return;
    }
    pushMessages({*updated});
    if (updated->assetStatus == "done" && updated->contentType == "video" &&
        updated->thumbnailFileId.empty()) {
        // The client makes the thumbnail and hands it back with net.updateReceivedVideoThumbnail.
        context_.events().pushJson("assetVideoThumbnailUpdated",
                                   {{"sender_id", updated->senderId},
                                    {"client_message_id", updated->clientMessageId},
                                    {"file_path", files_.pathOf(updated->assetFileId, asset->fileExt)}});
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
    const auto cmid = peerText(opened.payload, "client_message_id", kMaxIdBytes);
    const int64_t signedTime = signedTimeOf(opened);
    const auto text = recall ? std::string() : peerText(opened.payload, "text", kMaxContentBytes);
    // Looked up under the signer's own id: nobody else's message can be reached.
    auto m = store_.find(envelope.sender, cmid);
    if (!m || m->status == "recalled" || m->status == "burned") {
        return;
    }
    // The window runs between the two signed times, never the relay's, which the poster sets.
    const int64_t window = recall ? kRecallWindowMs : kEditWindowMs;
    if (signedTime - m->timestamp >= window + kSignedSlackMs) {
        logDebug("messaging", "dropped a change that came too late");
        return;
    }
    if (recall) {
        applyRecall(*m);
    } else {
        if (m->contentType != "text" ||
            !store_.acceptChange(m->senderId, m->clientMessageId, "edit", signedTime)) {
            return;  // an older edit posted again does not bring the old text back
        }
        auto content = nlohmann::json::parse(m->content, nullptr, false);
        if (!content.is_object()) {
            content = nlohmann::json::object();
        }
        ReceivedText::requireTextWithinBudget(text);
        content["text"] = text;
        m->content = content.dump();
        m->status = "edited";
    }
    store_.update(*m);
    pushMessages({*m});
    pushConversationUpdate(m->chatId);
}

void Messenger::receiveReact(const Envelope& envelope, const OpenedContent& opened) {
    const auto target = peerText(opened.payload, "target_sender_id", kMaxIdBytes);
    const auto cmid = peerText(opened.payload, "client_message_id", kMaxIdBytes);
    const auto emoji = peerText(opened.payload, "emoji", 64);
    const auto action = peerText(opened.payload, "action", 8);
    const int64_t signedTime = signedTimeOf(opened);
    if (emoji.empty() || (action != "add" && action != "remove")) {
        throw PeerInputError("bad reaction");
    }
    auto m = store_.find(target, cmid);
    // A reaction only reaches a message of the chat with the reacting peer.
    if (!m || m->chatId != envelope.sender) {
        return;
    }
    reactAt(*m, envelope.sender, emoji, action, signedTime);
}

void Messenger::reactAt(StoredMessage& m, const std::string& reactor, const std::string& emoji,
                        const std::string& action, int64_t signedTime) {
    // Each reactor's emoji on a message moves by its signed time alone: a copy of an older "add"
    // posted again after its "remove" changes nothing, in private chats and groups alike.
    if (!store_.acceptChange(m.senderId, m.clientMessageId, "react:" + reactor + ":" + emoji, signedTime)) {
        return;
    }
    applyReaction(m, reactor, emoji, action);
}

void Messenger::applyReaction(StoredMessage& m, const std::string& reactor, const std::string& emoji,
                              const std::string& action) {
    const auto reacted = store_.modify(m.senderId, m.clientMessageId, [&](StoredMessage& fresh) {
        auto meta = nlohmann::json::parse(fresh.metadata.empty() ? "{}" : fresh.metadata, nullptr, false);
        if (!meta.is_object()) {
            meta = nlohmann::json::object();
        }
        if (!meta.contains("reactions") || !meta["reactions"].is_object()) {
            meta["reactions"] = nlohmann::json::object();
        }
        auto& reactions = meta["reactions"];
        if (action == "add") {
            if (!reactions[emoji].is_object()) {
                reactions[emoji] = nlohmann::json::object();
            }
            reactions[emoji][reactor] = 1;
        } else if (reactions.contains(emoji) && reactions[emoji].is_object()) {
            reactions[emoji].erase(reactor);
            if (reactions[emoji].empty()) {
                reactions.erase(emoji);
            }
        }
        fresh.metadata = meta.dump();
        return true;
    });
    if (reacted) {
        pushMessages({*reacted});
    }
}

bool Messenger::acceptGroupMessage(StoredMessage m, const std::optional<AssetRecord>& asset,
                                   const ConversationInfo& chat, bool notify) {
    if (store_.isTombstoned(m.senderId, m.clientMessageId) || !store_.insert(m)) {
        return false;
    }
    if (asset) {
        store_.saveAsset(m.senderId, m.clientMessageId, *asset);
    }
    store_.touchConversation(chat, m.timestamp, notify);
    pushMessages({m});
    pushConversationUpdate(m.chatId);
    if (notify && m.contentType != "system") {
        context_.events().pushJson("notificationPush",
                                   {{"title", chat.displayName},
                                    {"body", MessageStore::previewOf(m.contentType, m.content, m.status)},
                                    {"chat_id", m.chatId},
                                    {"chat_type", m.chatType}});
    }
    if (asset) {
        AfterCommit::later([this, m] { download(m); });
    }
    return true;
}

void Messenger::applyGroupRecall(const std::string& senderId, const std::string& chatId,
                                 const std::string& clientMessageId, int64_t atMs) {
    // Looked up under the signer's own id: nobody else's message can be reached.
    auto m = store_.find(senderId, clientMessageId);
    if (!m || m->chatId != chatId || m->status == "recalled" || m->status == "burned") {
        return;
    }
    if (m->serverTs > 0 && atMs - m->serverTs >= kRecallWindowMs + kSignedSlackMs) {
        return;
    }
    const auto recalled = store_.modify(m->senderId, m->clientMessageId, [&](StoredMessage& fresh) {
        applyRecall(fresh);
        return true;
    });
    if (recalled) {
        pushMessages({*recalled});
        pushConversationUpdate(recalled->chatId);
    }
}

void Messenger::applyGroupReaction(const std::string& chatId, const std::string& reactor,
                                   const nlohmann::json& payload, int64_t signedTime) {
    auto m =
        store_.find(requireString(payload, "target_sender_id"), requireString(payload, "client_message_id"));
    const auto emoji = requireString(payload, "emoji");
    const auto action = requireString(payload, "action");
    if (!m || m->chatId != chatId || emoji.empty() || emoji.size() > 64 ||
        (action != "add" && action != "remove") || signedTime > context_.clock().nowMs() + kSignedSlackMs) {
        return;
    }
    reactAt(*m, reactor, emoji, action, signedTime);
}

void Messenger::receiveDelivered(const Envelope& envelope, const OpenedContent& opened) {
    auto m = store_.find(account_->userId(), peerText(opened.payload, "client_message_id", kMaxIdBytes));
    if (!m || m->chatId != envelope.sender || m->deliveredAt != 0) {
        return;
    }
    m->deliveredAt = peerInt(opened.payload, "delivered_at", envelope.createdAt, 0, INT64_MAX);
    if (m->deliveredAt <= 0) {
        m->deliveredAt = envelope.createdAt;
    }
    store_.update(*m);
    pushMessages({*m});
}

void Messenger::receiveBurnRead(const Envelope& envelope, const OpenedContent& opened) {
    // The reader of a burn message tells its sender when it was read: only the account's own burn
    // messages to that reader can be reached.
    if (peerText(opened.payload, "target_sender_id", kMaxIdBytes) != account_->userId()) {
        return;
    }
    auto m = store_.find(account_->userId(), peerText(opened.payload, "client_message_id", kMaxIdBytes));
    if (!m || m->chatId != envelope.sender || m->status == "burned") {
        return;
    }
    const int64_t ttl = intOr(nlohmann::json::parse(m->content, nullptr, false), "burn_ttl", 0);
    const int64_t expireAt = peerInt(opened.payload, "expire_at", 0, 0, INT64_MAX);
    if (ttl <= 0 || expireAt <= 0 || expireAt > context_.clock().nowMs() + ttl * 1000 + kSignedSlackMs ||
        (m->burnExpireAt != 0 && m->burnExpireAt <= expireAt)) {
        return;
    }
    startBurn(*m, expireAt);
}

}  // namespace corvane::core
