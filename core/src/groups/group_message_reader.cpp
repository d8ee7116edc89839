/*
 * Turns a group message's payload from a peer into a StoredMessage, throwing PeerInputError on
 * anything malformed. readGroupMessage checks the message's id, content type and JSON content,
 * keeps only the reply part of its metadata, and reads its numeric fields. When the payload
 * references an asset, it fills `asset` with the relay's file ids, keys and extensions, while the
 * message itself gets fresh local file ids.
 */
#include "groups/group_message_reader.h"

#include <set>

#include "crypto/peer_json.h"
#include "messaging/local_files.h"
#include "messaging/received_text.h"
#include "relay/blob_store.h"
#include "system/reply.h"
#include "system/request.h"

namespace corvane::core {

namespace {

[[noreturn]] void unreadable(const char* what) {
    throw PeerInputError(what);
}

// A missing key yields 0; any value read is bounded to half of int64's range either way.
int64_t intOr0(const nlohmann::json& p, const char* key) {
    return peerInt(p, key, 0, INT64_MIN / 2, INT64_MAX / 2);
}

// Returns nothing when the key is absent or null, else (file id, (key, extension)); throws when
// the reference is not an object or its id or extension fails the store's checks.
std::optional<std::pair<std::string, std::pair<std::string, std::string>>> fileOf(const nlohmann::json& p,
                                                                                  const char* key) {
    const auto it = p.find(key);
    if (it == p.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_object()) {
        unreadable("a file reference is not an object");
    }
    const auto id = peerText(*it, "file_id", 128);
    const auto fileKey = peerText(*it, "key", 256);
    const auto ext = peerText(*it, "ext", 16);
    if (!BlobStore::isValidFileId(id) || !LocalFiles::isSafeExtension(ext)) {
        unreadable("unsafe file name");
    }
    return std::pair{id, std::pair{fileKey, ext}};
}

}  // namespace

StoredMessage readGroupMessage(const nlohmann::json& p, const std::string& kind,
                               std::optional<AssetRecord>* asset) {
    static const std::set<std::string> kinds = {"text", "image", "video", "voice", "file", "contact", "poll"};
    StoredMessage m;
    m.chatType = "G";
    m.clientMessageId = peerText(p, "client_message_id", 64);
    m.contentType = peerText(p, "content_type", 32);
    const bool system = kind == "system";
    // A "system" entry must declare content type "system"; any other kind needs one of the listed
    // types, so a plain message cannot pass itself off as a system one.
    if (m.clientMessageId.empty() || m.clientMessageId.size() > 64 ||
        (system ? m.contentType != "system" : kinds.count(m.contentType) == 0)) {
        unreadable("unreadable message");
    }
    const auto content = parsePeerJson(requireString(p, "content"));
    if (!content.is_object() || !content.contains("text") || !content["text"].is_string()) {
        unreadable("unreadable content");
    }
    if (system &&
        (!content.contains("system_message_payload") || !content["system_message_payload"].is_object())) {
        unreadable("a system message without its payload");
    }
    ReceivedText::requireWithinBudget(content);
    m.content = content.dump();
    m.replyToMessageId = intOr0(p, "reply_to_message_id");
    const auto meta = p.find("metadata");
    // Metadata that is not a string, does not parse, or lacks a reply_metadata object leaves
    // m.metadata untouched; every other metadata field is dropped.
    if (meta != p.end() && meta->is_string()) {
        const auto md = parsePeerObject(meta->get<std::string>());
        if (md && md->contains("reply_metadata") && (*md)["reply_metadata"].is_object()) {
            m.metadata = nlohmann::json{{"reply_metadata", (*md)["reply_metadata"]}}.dump();
        }
    }
    m.fileSize = intOr0(p, "file_size");
    m.width = intOr0(p, "width");
    m.height = intOr0(p, "height");
    m.videoDuration = intOr0(p, "video_duration");
    m.voiceDuration = intOr0(p, "voice_duration");
    const auto file = fileOf(p, "asset");
    const auto thumb = fileOf(p, "thumbnail");
    // `asset` must be non-null whenever the payload carries an asset; a thumbnail without an asset
    // is ignored.
    if (file) {
        // The local files get names of this device's own: the relay's ids come from the sender, who
        // could name a file of another group or chat and so replace or delete it here. The relay's
        // ids stay in the asset record only.
        m.assetFileId = BlobStore::newFileId();
        m.assetStatus = "downloading";
        m.thumbnailFileId = thumb ? BlobStore::newFileId() : "";
        *asset = AssetRecord{file->first,
                             file->second.first,
                             file->second.second,
                             thumb ? thumb->first : "",
                             thumb ? thumb->second.first : "",
                             thumb ? thumb->second.second : ""};
    }
    return m;
}

}  // namespace corvane::core
