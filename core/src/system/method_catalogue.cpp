/*
 * Narrows requests to a fixed table of methods and the object fields each reads, so the client can
 * be run against a core that knows only those. catalogueOnly reads CORVANE_CORE_CATALOGUE_ONLY
 * once and is on only for exactly "1". asCatalogueRequest finds the method's row by a linear scan
 * of kCatalogue and returns a copy whose args follow the row's Body kind: cleared, kept as sent,
 * or an object stripped of unlisted keys. The dispatcher calls it before its handler lookup, so a
 * method absent from the table is answered as unknown even when a handler is registered.
 */
#include "system/method_catalogue.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace corvane::core {

namespace {

// How asCatalogueRequest treats a method's args: kEmpty clears them to an empty string, kAsIs
// passes them on unchanged whatever their shape, kObject parses them and keeps only the row's
// listed keys.
enum class Body {
    kEmpty,   // takes nothing: whatever is sent is dropped
    kAsIs,    // a bare text, a list or a whole record
    kObject,  // an object of the listed fields
};

// One table row. fields is read only for kObject rows, and only by membership, so its order has no
// effect; method is matched exactly, so a name listed twice would only ever reach its first row.
struct Entry {
    std::string_view method;
    Body body;
    std::initializer_list<std::string_view> fields;
};

// Constant data with nothing to destroy: calls may still arrive while statics are destroyed.
const Entry kCatalogue[] = {
    {"storage.getMessages",
     Body::kObject,
     {"chat_id", "less_than_client_message_id", "less_than_ts", "limit"}},
    {"storage.getMessagesNewer", Body::kObject, {"chat_id", "client_message_id", "limit", "timestamp"}},
    {"storage.getMessageContext",
     Body::kObject,
     {"chat_id", "client_message_id", "half_window", "sender_id"}},
    {"storage.searchMessages", Body::kObject, {"keyword", "limit", "offset"}},
    {"storage.getMessageDetail", Body::kObject, {"chat_id", "client_message_id", "sender_id"}},
    {"storage.updateDraft", Body::kObject, {"chat_id", "draft"}},
    {"storage.clearUnread", Body::kAsIs, {}},
    {"storage.getConversations", Body::kEmpty, {}},
    {"storage.removeConversation", Body::kAsIs, {}},
    {"storage.hasUnreadMessages", Body::kEmpty, {}},
    {"storage.hasUnreadFriendRequests", Body::kEmpty, {}},
    {"storage.getRelationshipStatus", Body::kAsIs, {}},
    {"storage.getUserSimpleInfo", Body::kAsIs, {}},
    {"storage.getGroupPageInfo", Body::kAsIs, {}},
    {"storage.getGroupMembersPaged", Body::kObject, {"limit", "local_group_id", "offset", "query"}},
    {"storage.getContactSelectData", Body::kObject, {"include_groups"}},
    {"storage.getFriendRequests", Body::kEmpty, {}},
    {"storage.changeRelationshipStatus", Body::kObject, {"status", "user_id"}},
    {"storage.batchUnblockUsers", Body::kObject, {"user_ids"}},
    {"storage.pollList", Body::kObject, {"limit", "local_group_id", "offset"}},
    {"storage.getMnemonic", Body::kEmpty, {}},
    {"storage.verifyMnemonic", Body::kObject, {"mnemonic"}},
    {"storage.clearMnemonic", Body::kEmpty, {}},
    {"storage.backupSize", Body::kEmpty, {}},
    {"storage.backupAccount",
     Body::kObject,
     {"hint", "include_attachments", "mnemonic", "output_path", "password"}},
    {"storage.http.getUserSimpleInfo", Body::kAsIs, {}},
    {"storage.http.getUserSimpleInfos", Body::kAsIs, {}},
    {"storage.http.getUserInfo", Body::kAsIs, {}},
    {"storage.http.updateMyProfile", Body::kAsIs, {}},
    {"storage.http.getFriendsPaged", Body::kObject, {"limit", "offset", "query"}},
    {"storage.http.getBlockedUsersPaged", Body::kObject, {"limit", "offset"}},
    {"storage.http.createGroup",
     Body::kObject,
     {"description", "group_avatar", "group_name", "invited_members"}},
    {"storage.http.getGroupJoinedMemberMap", Body::kAsIs, {}},
    {"storage.http.getGroupMemberList", Body::kAsIs, {}},
    {"storage.http.getBannedGroupMembers", Body::kAsIs, {}},
    {"storage.http.removeMember", Body::kObject, {"local_group_id", "member_user_ids", "permanent_ban"}},
    {"storage.http.unblockGroupMembers", Body::kObject, {"local_group_id", "member_user_ids"}},
    {"http.appConfig", Body::kEmpty, {}},
    {"http.topNews", Body::kEmpty, {}},
    {"http.fetchLinkPreview", Body::kObject, {"url"}},
    {"http.checkUserUpdated", Body::kObject, {"user_ids"}},
    {"http.searchUser", Body::kAsIs, {}},
    {"http.addFriend", Body::kObject, {"chat_id", "message"}},
    {"http.acceptFriend", Body::kAsIs, {}},
    {"http.rejectFriend", Body::kAsIs, {}},
    {"http.ignoreFriend", Body::kObject, {"request_message_id"}},
    {"http.deleteFriendRequest", Body::kObject, {"request_message_id"}},
    {"http.getMyGroups", Body::kEmpty, {}},
    {"http.uploadAvatar", Body::kObject, {"local_file_path"}},
    {"net.sendPlainTextChat",
     Body::kObject,
     {"avatar_url", "chat_id", "chat_type", "contact", "content_type", "link_preview", "message_metadata",
      "nickname", "reply_to_message_id", "text", "user_id"}},
    {"net.sendPollChat",
     Body::kObject,
     {"anonymous", "close_time", "description", "local_group_id", "mode", "multi_select", "options", "public",
      "title"}},
    {"net.startSendAsset", Body::kAsIs, {}},
    {"net.startSendAssetImageRawBytes", Body::kObject, {"chat_id", "chat_type", "ext"}},
    {"net.initVideoMessage",
     Body::kObject,
     {"chat_id", "chat_type", "duration", "file_path", "height", "width"}},
    {"net.updateVideoThumbnail", Body::kAsIs, {}},
    {"net.finalizeVideoMessage",
     Body::kObject,
     {"client_message_id", "duration", "file_path", "height", "orientation", "sender_id", "width"}},
    {"net.updateReceivedVideoThumbnail", Body::kAsIs, {}},
    {"net.retryDownload", Body::kObject, {"client_message_id", "sender_id"}},
    {"net.resendLocalMsgChat", Body::kAsIs, {}},
    {"net.forwardLocalMsgs", Body::kObject, {"local_group_ids", "messages", "user_ids"}},
    {"chat.editMessage", Body::kObject, {"chat_id", "client_message_id", "new_content", "text"}},
    {"chat.recallMessage", Body::kObject, {"chat_id", "client_message_id"}},
    {"chat.react",
     Body::kObject,
     {"action", "add", "chat_id", "chat_type", "client_message_id", "emoji", "remove", "sender_id"}},
    {"chat.deleteLocal", Body::kObject, {"client_message_id", "messages", "sender_id"}},
    {"chat.enterGroup", Body::kAsIs, {}},
    {"chat.pullGroupMessagesBefore",
     Body::kObject,
     {"before_server_ts", "before_uuid", "limit", "local_group_id"}},
    {"chat.inviteMember", Body::kObject, {"invitee_user_id", "local_group_id"}},
    {"chat.leaveGroup", Body::kAsIs, {}},
    {"chat.dismissGroup", Body::kAsIs, {}},
    {"chat.updateGroupInfo", Body::kObject, {"avatar_url", "description", "group_name", "local_group_id"}},
    {"chat.setGroupSlowMode", Body::kObject, {"interval_seconds", "local_group_id"}},
    {"chat.promoteToAdmin", Body::kObject, {"local_group_id", "target_user_id"}},
    {"chat.revokeAdmin", Body::kObject, {"local_group_id", "target_user_id"}},
    {"chat.createInviteLink",
     Body::kObject,
     {"approval", "expiry_seconds", "link_type", "local_group_id", "open"}},
    {"chat.applyToJoinGroup", Body::kObject, {"link_json"}},
    {"chat.getPendingJoinRequests", Body::kObject, {"local_group_id"}},
    {"chat.approveJoinRequest", Body::kObject, {"id", "local_group_id", "request_id"}},
    {"chat.rejectJoinRequest", Body::kObject, {"id", "local_group_id", "request_id"}},
    {"chat.ignoreJoinRequest", Body::kObject, {"id", "request_id"}},
    {"chat.getMyGroupApplications", Body::kEmpty, {}},
    {"chat.deleteMyGroupApplication", Body::kObject, {"local_group_id"}},
    {"chat.batchDeleteMyGroupApplications", Body::kObject, {"local_group_ids"}},
    {"poll.vote", Body::kObject, {"local_group_id", "option_index", "poll_id", "sender_id"}},
    {"poll.close", Body::kObject, {"local_group_id", "poll_id", "sender_id"}},
    {"poll.getDetail", Body::kObject, {"poll_id", "sender_id"}},
    {"poll.getVoters", Body::kObject, {"limit", "offset", "option_index", "poll_id", "sender_id"}},
    {"burn.markRead", Body::kObject, {"client_message_id", "sender_id", "ttl_seconds"}},
    {"burn.cleanup", Body::kEmpty, {}},
    {"call.signal",
     Body::kObject,
     {"answer", "audio", "busy", "call_id", "callee_id", "caller_id", "candidate", "hangup", "ice",
      "media_type", "offer", "payload", "reject", "type", "video"}},
    {"call.systemMessage",
     Body::kObject,
     {"audio", "busy", "chat_id", "declined", "duration", "ended", "media_type", "started", "type", "video"}},
    {"user.getDisplayName", Body::kAsIs, {}},
    {"user.getDetailInfo", Body::kAsIs, {}},
    {"user.setRemark", Body::kObject, {"remark", "user_id"}},
    {"security.getPrekeyInfo", Body::kEmpty, {}},
    {"security.rotatePrekey", Body::kEmpty, {}},
    {"ws.getConnectionStatus", Body::kEmpty, {}},
    {"ws.getConnectedNodeInfo", Body::kEmpty, {}},
    {"ws.unsubscribeGroup", Body::kEmpty, {}},
    {"kv.get", Body::kObject, {"key"}},
    {"kv.getBatch", Body::kObject, {"keys"}},
    {"kv.set", Body::kObject, {"key", "ttl_seconds", "value"}},
    {"kv.del", Body::kObject, {"key"}},
    {"kv.compact", Body::kEmpty, {}},
    {"public.kv.get", Body::kObject, {"key"}},
    {"public.kv.set", Body::kObject, {"key", "ttl_seconds", "value"}},
    {"public.kv.del", Body::kObject, {"key"}},
    {"public.kv.compact", Body::kEmpty, {}},
    {"public.setClientMeta",
     Body::kObject,
     {"git_commit", "language", "os_version", "source", "user_agent", "version"}},
    {"public.downloadAndKVStoreAvatars", Body::kAsIs, {}},
    {"public.downloadAndKVStorePreview", Body::kAsIs, {}},
    {"public.audio.pitchShift", Body::kObject, {"factor", "input_path", "output_path"}},
    {"public.getBackupHint", Body::kObject, {"file_path"}},
    {"public.restoreAccount",
     Body::kObject,
     {"app_cache_dir", "app_support_dir", "backup_file", "is_debug", "mnemonic", "password"}},
    {"system.goBuildInfo", Body::kEmpty, {}},
    {"debug.routes", Body::kEmpty, {}},
    {"dangerous.nukeLocalData", Body::kObject, {"keep_all_on_failure"}},
    {"getCurrentUser", Body::kEmpty, {}},
};

// Linear scan, first match wins; nullptr for any name not in the table. E.g. "public.kv.getBatch"
// is added by the kv area but has no row, so in catalogue-only mode it is answered as an unknown
// method.
const Entry* entryOf(std::string_view method) {
    const auto it = std::find_if(std::begin(kCatalogue), std::end(kCatalogue),
                                 [&](const Entry& e) { return e.method == method; });
    // The pointer refers into the constant table, which has nothing to destroy, so it stays usable
    // by calls arriving late.
    return it != std::end(kCatalogue) ? &*it : nullptr;
}

}  // namespace

// The environment is read once, on the first call, by a function-local static initialiser; any
// value other than exactly "1", such as "true", "01" or empty, leaves the mode off.
bool catalogueOnly() {
    static const bool on = [] {
        const char* v = std::getenv("CORVANE_CORE_CATALOGUE_ONLY");
        return v != nullptr && std::string_view(v) == "1";
    }();
    return on;
}

// The copy keeps the method and every other member of request as sent; only args can change, and
// only for kEmpty and kObject rows.
std::optional<Request> asCatalogueRequest(const Request& request) {
    const Entry* entry = entryOf(request.method);
    if (entry == nullptr) {
        return std::nullopt;
    }
    Request out = request;
    // kEmpty: whatever was sent, malformed or not, becomes an empty string.
    if (entry->body == Body::kEmpty) {
        out.args.clear();
    } else if (entry->body == Body::kObject) {
        // Parsed without exceptions, so malformed text yields a discarded value instead of
        // throwing out of this function.
        auto body = nlohmann::json::parse(request.args, nullptr, /*allow_exceptions=*/false);
        // A body that is not an object (malformed text, an array, a bare string) is left exactly
        // as sent in out.args.
        if (body.is_object()) {
            // erase returns the iterator after the erased element, so each step advances by either
            // std::next or erase, never both. Example: kv.set sent {"key":"a","value":1,"extra":2}
            // loses "extra" and keeps "key" and "value".
            for (auto it = body.begin(); it != body.end();) {
                // Membership is an exact byte comparison against the row's fields, so "Key" or
                // "key " counts as unknown and is dropped.
                const bool known =
                    std::find(entry->fields.begin(), entry->fields.end(), it.key()) != entry->fields.end();
                it = known ? std::next(it) : body.erase(it);
            }
            // Re-dumped even when nothing was erased, so the text can differ from what was sent in
            // spacing and key order, since object keys come out sorted.
            out.args = body.dump();
        }
    }
    // kAsIs bodies, and object bodies that failed to parse as objects, arrive here untouched.
    return out;
}

}  // namespace corvane::core
