// Sending: text, files, pictures, voice, the video pipeline, resending and forwarding.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "crypto/random_text.h"
#include "messaging/group_hooks.h"
#include "messaging/messenger.h"
#include "relay/blob_store.h"
#include "relay/relay.h"
#include "store/paths.h"
#include "system/account.h"
#include "system/context.h"
#include "system/reply.h"
#include "system/request.h"

namespace corvane::core {

namespace fs = std::filesystem;

namespace {

// Reads the four bytes from i to i+3 as one big-endian unsigned number, so the caller must know
// that i+3 is inside the buffer; bytes 00 00 01 E0 give 480.
uint32_t be32(const std::vector<uint8_t>& b, size_t i) {
    return (static_cast<uint32_t>(b[i]) << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3];
}

// Width and height from the header of a PNG, GIF or JPEG file; zeros when unknown.
std::pair<int64_t, int64_t> imageSize(const std::string& path) {
    // A path that cannot be opened leaves gcount at zero, so the buffer shrinks to nothing and
    // every test below fails, giving zeros.
    std::ifstream in(path, std::ios::binary);
    // Only the first 256 KiB are looked at: a JPEG whose frame header lies further in reports
    // zeros.
    std::vector<uint8_t> b(256 * 1024);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    b.resize(static_cast<size_t>(in.gcount()));
    // After PNG's eight-byte signature and the first chunk's length and type, that chunk holds the
    // width at offset 16 and the height at 20, both big-endian; 24 bytes are needed to read them.
    if (b.size() >= 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        return {be32(b, 16), be32(b, 20)};
    }
    if (b.size() >= 10 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F') {
        // GIF keeps its screen width and height as little-endian 16-bit values at bytes 6 and 8;
        // bytes 40 01 at offset 6 give 0x0140, a width of 320.
        return {b[6] | (b[7] << 8), b[8] | (b[9] << 8)};
    }
    if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        size_t i = 2;
        // Walks the segments one by one and stops at the first byte that does not start a marker;
        // i + 9 < size keeps every byte up to b[i+8] readable.
        while (i + 9 < b.size() && b[i] == 0xFF) {
            const uint8_t marker = b[i + 1];
            const size_t len = (b[i + 2] << 8) | b[i + 3];
            // Frame headers use markers C0 to CF, except the three codes in that range that are
            // not frames.
            const bool sof =
                marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (sof) {
                // The frame header stores the height before the width, so they are swapped to
                // return width first.
                return {(b[i + 7] << 8) | b[i + 8], (b[i + 5] << 8) | b[i + 6]};
            }
            // The length counts its own two bytes but not the two marker bytes: a segment of
            // length 16 at i = 2 moves the walk to 20.
            i += 2 + len;
        }
    }
    return {0, 0};
}

// The extension is compared exactly, with its leading dot as in the table, so ".PNG" or an unknown
// one gets the generic type.
std::string mimeOf(const std::string& ext) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".pdf", "application/pdf"}, {".txt", "text/plain"},       {".zip", "application/zip"},
        {".png", "image/png"},       {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},       {".mp4", "video/mp4"},        {".wav", "audio/wav"},
        {".m4a", "audio/mp4"},       {".json", "application/json"}};
    for (const auto& [e, type] : kTypes) {
        if (ext == e) {
            return type;
        }
    }
    return "application/octet-stream";
}

// The error_code overload turns a failed check into false, so permission errors are also reported
// as a missing file.
void requireRegularFile(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) {
        throw MethodError(kCodeFailed, "file not found");
    }
}

}  // namespace

// Returns chat id first and chat type second. Callers unpack it in that order. A group chat must
// pass the group hooks' send check, which may throw; a private chat is not checked here.
std::pair<std::string, std::string> Messenger::requireChat(const nlohmann::json& body) {
    const auto chatType = requireString(body, "chat_type");
    const auto chatId = requireString(body, "chat_id");
    if (chatId.empty()) {
        throw MethodError(kCodeBadRequest, "\"chat_id\" is empty");
    }
    if (chatType == "G") {
        messagingGroupHooks().checkCanSend(context_, account_, chatId);
    } else if (chatType != "P") {
        throw MethodError(kCodeBadRequest, "\"chat_type\" must be \"P\" or \"G\"");
    }
    return {chatId, chatType};
}

StoredMessage Messenger::sendText(const nlohmann::json& body) {
    const auto [chatId, chatType] = requireChat(body);
    const auto text = requireString(body, "text");
    const auto contentType = body.value("content_type", std::string("text"));
    nlohmann::json content = {{"text", text}};
    // A contact card may carry empty text. A plain text message must not. Any other content type
    // is refused.
    if (contentType == "contact") {
        const auto& contact = requireValue(body, "contact");
        if (!contact.is_object()) {
            throw MethodError(kCodeBadRequest, "\"contact\" must be an object");
        }
        content["contact"] = {{"user_id", requireString(contact, "user_id")},
                              {"nickname", requireString(contact, "nickname")},
                              {"avatar_url", contact.value("avatar_url", "")}};
    } else if (contentType != "text") {
        throw MethodError(kCodeBadRequest, "unsupported content type");
    } else if (text.empty()) {
        throw MethodError(kCodeBadRequest, "\"text\" is empty");
    }
    // A preview is kept only when it is an object with a url. Its optional members are copied only
    // when they are non-empty strings.
    if (const auto lp = body.find("link_preview"); lp != body.end() && lp->is_object()) {
        nlohmann::json preview = {{"url", requireString(*lp, "url")}};
        for (const char* key : {"title", "description", "image_url", "site_name"}) {
            if (lp->contains(key) && (*lp)[key].is_string() && !(*lp)[key].get<std::string>().empty()) {
                preview[key] = (*lp)[key];
            }
        }
        content["link_preview"] = preview;
    }
    auto m = newOwnMessage(chatId, contentType, content, chatType);
    // The reply quotation and reply_to_message_id are set only together. A missing id becomes -1.
    if (const auto md = body.find("message_metadata"); md != body.end() && md->is_object()) {
        const auto reply = md->find("reply_metadata");
        if (reply != md->end() && reply->is_object()) {
            m.metadata = nlohmann::json{{"reply_metadata", *reply}}.dump();
            m.replyToMessageId = optionalInt(body, "reply_to_message_id", -1);
        }
    }
    // The message is stored and announced before delivery, so the client sees it even if sending
    // then fails.
    return deliver(storeAndAnnounce(std::move(m)));
}

StoredMessage Messenger::sendAsset(const nlohmann::json& body) {
    const auto [chatId, chatType] = requireChat(body);
    const auto path = requireString(body, "file_path");
    const auto kind = requireString(body, "content_type");
    requireRegularFile(path);
    // The file is checked before the kind, so a missing file is reported as such whatever kind was
    // asked for.
    if (kind != "image" && kind != "file" && kind != "voice") {
        throw MethodError(kCodeBadRequest, "unsupported content type");
    }
    const auto ext = LocalFiles::extensionOf(path);
    // The file is copied into local storage under a fresh id. The size is measured on that copy.
    const auto fileId = files_.copyIn(path, ext);
    const auto size = static_cast<int64_t>(fs::file_size(files_.pathOf(fileId, ext)));
    nlohmann::json content = {{"text", ""}};
    StoredMessage m;
    if (kind == "image") {
        // Dimensions come from the caller's file rather than the copy. Unknown formats give 0 by
        // 0.
        const auto [w, h] = imageSize(path);
        content["image"] = {
            {"file_url", ""}, {"width", w}, {"height", h}, {"file_ext", ext}, {"file_size", size}};
        m = newOwnMessage(chatId, kind, content, chatType);
        m.width = w;
        m.height = h;
    } else if (kind == "voice") {
        const auto duration = optionalInt(body, "duration", 0);
        content["voice"] = {{"file_url", ""},
                            {"file_ext", ext},
                            {"duration", duration},
                            {"file_size", size},
                            {"effect", body.value("effect", std::string())}};
        m = newOwnMessage(chatId, kind, content, chatType);
        // The column holds the given duration times 1000 while the content keeps it as given: 7
        // becomes 7000.
        m.voiceDuration = duration * 1000;
    } else {
        content["file"] = {{"file_url", ""},
                           {"file_name", fs::path(path).filename().string()},
                           {"file_ext", ext},
                           {"file_size", size},
                           {"mime_type", mimeOf(ext)}};
        m = newOwnMessage(chatId, kind, content, chatType);
    }
    m.fileSize = size;
    m.assetFileId = fileId;
    m.assetStatus = "uploading";
    // The asset record is written with an empty key before the message itself is stored.
    store_.saveAsset(m.senderId, m.clientMessageId, AssetRecord{fileId, "", ext, "", "", ""});
    return deliver(storeAndAnnounce(std::move(m)));
}

StoredMessage Messenger::sendImageBytes(const nlohmann::json& body, const std::vector<uint8_t>& bytes) {
    // The chat is checked first, so a bad chat fails before anything is written to disk.
    requireChat(body);
    const auto ext = requireString(body, "ext");
    if (ext.empty() || !LocalFiles::isSafeExtension(ext)) {
        throw MethodError(kCodeBadRequest, "unsupported image type");
    }
    if (bytes.empty()) {
        throw MethodError(kCodeBadRequest, "no image bytes");
    }
    // The bytes become a file of their own, then travel like any picture.
    const std::string tmp = files_.baseDir() + "/incoming-" + randomHex(8) + ext;
    ensureDirectory(files_.baseDir());
    {
        createPrivateFile(tmp);
        std::ofstream out(tmp, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The stream is checked after writing, so a short or failed write stops the send.
        if (!out) {
            throw MethodError(kCodeFailed, "cannot store the picture");
        }
    }
    nlohmann::json req = body;
    req["file_path"] = tmp;
    req["content_type"] = "image";
    // sendAsset keeps its own copy, so the temporary file goes either way. On failure it is
    // removed without throwing, so the original error reaches the caller.
    try {
        auto m = sendAsset(req);
        fs::remove(tmp);
        return m;
    } catch (...) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
}

// First step of the video pipeline: it stores and announces a "compressing" placeholder without
// delivering it. The returned ids and path are what updateVideoThumbnail and finalizeVideo need
// later.
nlohmann::json Messenger::initVideo(const nlohmann::json& body) {
    const auto [chatId, chatType] = requireChat(body);
    const auto path = requireString(body, "file_path");
    requireRegularFile(path);
    const auto ext = LocalFiles::extensionOf(path);
    const auto fileId = files_.copyIn(path, ext);
    const auto size = static_cast<int64_t>(fs::file_size(files_.pathOf(fileId, ext)));
    nlohmann::json content = {{"text", ""},
                              {"video",
                               {{"file_url", ""},
                                {"duration", optionalInt(body, "duration", 0)},
                                {"width", optionalInt(body, "width", 0)},
                                {"height", optionalInt(body, "height", 0)},
                                {"thumbnail", ""},
                                {"file_ext", ext},
                                {"file_size", size},
                                {"orientation", 0}}}};
    auto m = newOwnMessage(chatId, "video", content, chatType);
    m.assetFileId = fileId;
    m.assetStatus = "compressing";
    m.fileSize = size;
    store_.saveAsset(m.senderId, m.clientMessageId, AssetRecord{fileId, "", ext, "", "", ""});
    m = storeAndAnnounce(std::move(m));
    return {{"sender_id", m.senderId},
            {"client_message_id", m.clientMessageId},
            {"video_asset_local_path", files_.pathOf(fileId, ext)}};
}

namespace {

// Sets a member of the content's "video" part.
void setVideoField(StoredMessage& m, const char* key, const nlohmann::json& value) {
    // Each call parses and dumps the content again. Unreadable content is replaced by an empty
    // object, and a missing "video" part is created.
    auto content = nlohmann::json::parse(m.content, nullptr, false);
    if (!content.is_object()) {
        content = nlohmann::json::object();
    }
    content["video"][key] = value;
    m.content = content.dump();
}

}  // namespace

std::string Messenger::updateVideoThumbnail(const nlohmann::json& body) {
    const auto senderId = requireString(body, "sender_id");
    const auto cmid = requireString(body, "client_message_id");
    const auto path = requireString(body, "file_path");
    requireRegularFile(path);
    auto m = store_.find(senderId, cmid);
    if (!m || m->contentType != "video") {
        throw MethodError(kCodeFailed, "message not found");
    }
    const auto ext = LocalFiles::extensionOf(path);
    // The old thumbnail is removed by its recorded extension. The new one has no key, like any
    // local file not yet uploaded.
    const auto thumbId = files_.copyIn(path, ext);
    auto asset = store_.asset(senderId, cmid).value_or(AssetRecord{m->assetFileId, "", "", "", "", ""});
    if (!m->thumbnailFileId.empty()) {
        files_.remove(m->thumbnailFileId, asset.thumbExt);
    }
    asset.thumbId = thumbId;
    asset.thumbExt = ext;
    asset.thumbKey.clear();
    store_.saveAsset(senderId, cmid, asset);
    m->thumbnailFileId = thumbId;
    // The content refers to the thumbnail by its local id.
    setVideoField(*m, "thumbnail", thumbId);
    store_.update(*m);
    pushMessages({*m});
    return files_.pathOf(thumbId, ext);
}

std::string Messenger::finalizeVideo(const nlohmann::json& body) {
    const auto senderId = requireString(body, "sender_id");
    const auto cmid = requireString(body, "client_message_id");
    const auto path = requireString(body, "file_path");
    requireRegularFile(path);
    auto m = store_.find(senderId, cmid);
    // Only the account's own videos can be finalized.
    if (!m || m->contentType != "video" || senderId != account_->userId()) {
        throw MethodError(kCodeFailed, "message not found");
    }
    auto asset = store_.asset(senderId, cmid).value_or(AssetRecord{m->assetFileId, "", "", "", "", ""});
    const std::string current = files_.pathOf(m->assetFileId, asset.fileExt);
    std::error_code ec;
    // When the path is the stored file itself, nothing is copied. If the comparison fails, for
    // example because the stored file is gone, the given file is copied in.
    if (!fs::equivalent(path, current, ec)) {
        // A compressed copy replaces the placeholder's file.
        const auto ext = LocalFiles::extensionOf(path);
        const auto fileId = files_.copyIn(path, ext);
        files_.remove(m->assetFileId, asset.fileExt);
        m->assetFileId = fileId;
        asset.fileId = fileId;
        asset.fileExt = ext;
        setVideoField(*m, "file_ext", ext);
    }
    // The key is cleared whether or not the file changed.
    asset.fileKey.clear();
    store_.saveAsset(senderId, cmid, asset);
    // The size is measured on the file that will actually be sent.
    m->fileSize = static_cast<int64_t>(fs::file_size(files_.pathOf(m->assetFileId, asset.fileExt)));
    setVideoField(*m, "file_size", m->fileSize);
    // Width, height and orientation are updated only together with duration. A missing one becomes
    // 0.
    if (body.contains("duration")) {
        m->videoDuration = optionalInt(body, "duration", 0);
        m->width = optionalInt(body, "width", 0);
        m->height = optionalInt(body, "height", 0);
        setVideoField(*m, "duration", m->videoDuration);
        setVideoField(*m, "width", m->width);
        setVideoField(*m, "height", m->height);
        setVideoField(*m, "orientation", optionalInt(body, "orientation", 0));
    }
    const auto sent = deliver(*m);
    // A failed delivery becomes an error for the caller rather than a returned message.
    if (sent.status == "failed") {
        throw MethodError(kCodeFailed, "the video could not be sent");
    }
    return files_.pathOf(sent.assetFileId, asset.fileExt);
}

StoredMessage Messenger::sendComposed(const std::string& chatId, const std::string& chatType,
                                      const std::string& contentType, nlohmann::json content,
                                      const std::string& clientMessageId) {
    auto m = newOwnMessage(chatId, contentType, std::move(content), chatType);
    // The caller's client message id replaces the generated one before the message is stored.
    m.clientMessageId = clientMessageId;
    return deliver(storeAndAnnounce(std::move(m)));
}

StoredMessage Messenger::resend(const nlohmann::json& message) {
    const auto senderId = requireString(message, "sender_id");
    const auto cmid = requireString(message, "client_message_id");
    auto m = store_.find(senderId, cmid);
    // Only the account's own messages in "failed" status can be resent.
    if (!m || m->senderId != account_->userId()) {
        throw MethodError(kCodeFailed, "message not found");
    }
    if (m->status != "failed") {
        throw MethodError(kCodeFailed, "the message has not failed");
    }
    // The "sending" status is stored and pushed before delivery, so the client shows progress at
    // once.
    m->status = "sending";
    store_.update(*m);
    pushMessages({*m});
    return deliver(*m);
}

void Messenger::checkForwardable(const StoredMessage& m) {
    // A burn-after-reading message must not outlive its countdown as a lasting copy elsewhere.
    const auto content = nlohmann::json::parse(m.content, nullptr, false);
    // Any positive number counts, so a burn_ttl of 0.5 also blocks forwarding.
    if (content.is_object() && content.contains("burn_ttl") && content["burn_ttl"].is_number() &&
        content["burn_ttl"].get<double>() > 0) {
        throw MethodError(kCodeFailed, "burn-after-reading messages cannot be forwarded");
    }
    if (m.contentType == "voice") {
        throw MethodError(kCodeFailed, "voice messages cannot be forwarded");
    }
    if (m.contentType == "image" || m.contentType == "video" || m.contentType == "file") {
        // A file message is forwardable only when its download finished and the file still exists
        // locally.
        bool onDevice = m.assetStatus == "done" && !m.assetFileId.empty();
        if (onDevice) {
            const auto asset = store_.asset(m.senderId, m.clientMessageId).value_or(AssetRecord{});
            std::error_code ec;
            try {
                onDevice = fs::is_regular_file(files_.pathOf(m.assetFileId, asset.fileExt), ec);
            } catch (const std::invalid_argument&) {
                onDevice = false;
            }
        }
        if (!onDevice) {
            throw MethodError(kCodeFailed, "the file of this message is not on this device");
        }
    }
}

void Messenger::forward(const nlohmann::json& body) {
    const auto messages = requireValue(body, "messages");
    const auto users = requireStringArray(body, "user_ids");
    if (!messages.is_array()) {
        throw MethodError(kCodeBadRequest, "\"messages\" must be a list");
    }
    std::vector<std::pair<std::string, std::string>> targets;  // chat id, chat type
    // Private targets are taken as given; only group targets pass the send check.
    for (const auto& user : users) {
        targets.emplace_back(user, "P");
    }
    if (body.contains("local_group_ids")) {
        for (const auto& group : requireStringArray(body, "local_group_ids")) {
            messagingGroupHooks().checkCanSend(context_, account_, group);
            targets.emplace_back(group, "G");
        }
    }
    // The stored copies are forwarded, not what the request claims they hold.
    std::vector<StoredMessage> originals;
    // Every message is checked before anything is sent, so one bad item means nothing is
    // forwarded.
    for (const auto& item : messages) {
        if (!item.is_object()) {
            throw MethodError(kCodeBadRequest, "a forwarded message must be an object");
        }
        auto m = store_.find(requireString(item, "sender_id"), requireString(item, "client_message_id"));
        if (!m) {
            throw MethodError(kCodeFailed, "message not found");
        }
        if (m->status == "recalled" || m->status == "burned" || m->status == "deleted") {
            throw MethodError(kCodeFailed, "this message can no longer be forwarded");
        }
        checkForwardable(*m);
        originals.push_back(*m);
    }
    int failed = 0;
    // Each target gets one copy of every message, in request order.
    for (const auto& [target, targetType] : targets) {
        // Copies made within one millisecond still follow one another, so the chat shows them in the
        // order they were handed in.
        int64_t previous = 0;
        for (const auto& original : originals) {
            auto content = nlohmann::json::parse(original.content, nullptr, false);
            if (!content.is_object()) {
                // Unreadable content is kept as plain text.
                content = {{"text", original.content}};
            }
            std::optional<AssetRecord> copy;
            if (!original.assetFileId.empty()) {
                const auto asset =
                    store_.asset(original.senderId, original.clientMessageId).value_or(AssetRecord{});
                // Each copy gets its own local files and empty keys, so removing the original does
                // not affect it. The thumbnail extension is copied; its id is filled only when a
                // thumbnail exists.
                copy = AssetRecord{
                    files_.copyIn(files_.pathOf(original.assetFileId, asset.fileExt), asset.fileExt),
                    "",
                    asset.fileExt,
                    "",
                    "",
                    asset.thumbExt};
                if (!original.thumbnailFileId.empty()) {
                    copy->thumbId = files_.copyIn(files_.pathOf(original.thumbnailFileId, asset.thumbExt),
                                                  asset.thumbExt);
                    if (content.contains("video") && content["video"].is_object()) {
                        content["video"]["thumbnail"] = copy->thumbId;
                    }
                }
            }
            // A copy follows the burn setting of the chat it goes to, not the original's.
            content.erase("burn_ttl");
            auto m = newOwnMessage(target, original.contentType, content, targetType);
            // Three copies made at 1000 get 1000, 1001 and 1002. The counter starts over for each
            // target.
            m.timestamp = std::max(m.timestamp, previous + 1);
            previous = m.timestamp;
            m.fileSize = original.fileSize;
            m.width = original.width;
            m.height = original.height;
            m.videoDuration = original.videoDuration;
            m.voiceDuration = original.voiceDuration;
            if (copy) {
                m.assetFileId = copy->fileId;
                m.thumbnailFileId = copy->thumbId;
                m.assetStatus = "uploading";
                store_.saveAsset(m.senderId, m.clientMessageId, *copy);
            }
            // Failures are counted and sending continues. Copies that already went out stay sent.
            if (deliver(storeAndAnnounce(std::move(m))).status == "failed") {
                ++failed;
            }
        }
    }
    // One error covers every failure, after all targets have been tried.
    if (failed > 0) {
        throw MethodError(kCodeFailed, "some messages could not be forwarded");
    }
}

}  // namespace corvane::core
