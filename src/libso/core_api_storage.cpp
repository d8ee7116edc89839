/*
 * Wraps the "storage." methods of the local database and the "storage.http." methods that also
 * reach the servers. Each function builds a JSON argument, or passes a bare id, and chooses a
 * reader: records<T> for lists, record<T> for one object, recordMap<T> for id-keyed hashes, or a
 * JsonRead or k-constant reader for plain values. Several reads come as a sync and an async pair
 * that send identical bodies, so both return the same data. Page sizes are fixed inside each
 * function. Callers paging through results step their offset or cursor by that size.
 */
#include "libso/core_api_storage.h"

using namespace CoreApi::detail;

namespace CoreApi::Storage {

// The first page of a chat asks for 50 messages with no cursor. Later pages come from
// getMessagesOlder or getMessagesNewer, which ask for 30 each.
RespData<QList<Message>> getMessages(const QString& chatId) {
    return sync<QList<Message>>("storage.getMessages", json({{"chat_id", chatId}, {"limit", 50}}),
                                &records<Message>);
}

// The cursor is the oldest message already shown, given as all three of timestamp, client message
// id and sender. Passing only the timestamp could skip or repeat messages that share it.
RespData<QList<Message>> getMessagesOlder(const QString& chatId, qint64 lessThanTs,
                                          const QString& lessThanClientMessageId,
                                          const QString& lessThanSenderId) {
    return sync<QList<Message>>("storage.getMessages",
                                json({{"chat_id", chatId},
                                      {"limit", 30},
                                      {"less_than_ts", lessThanTs},
                                      {"less_than_client_message_id", lessThanClientMessageId},
                                      {"less_than_sender_id", lessThanSenderId}}),
                                &records<Message>);
}

// This method names its cursor keys "timestamp", "client_message_id" and "sender_id", not the
// "less_than_" keys of the older-page call. Mixing them up would send keys the method does not
// read.
RespData<QList<Message>> getMessagesNewer(const QString& chatId, qint64 timestamp,
                                          const QString& clientMessageId, const QString& senderId) {
    return sync<QList<Message>>("storage.getMessagesNewer",
                                json({{"chat_id", chatId},
                                      {"timestamp", timestamp},
                                      {"client_message_id", clientMessageId},
                                      {"sender_id", senderId},
                                      {"limit", 30}}),
                                &records<Message>);
}

// The target message is named by sender and client message id only, and the window is given as
// half_window 25. No timestamp is sent.
RespData<QList<Message>> getMessageContext(const QString& chatId, const QString& senderId,
                                           const QString& clientMessageId) {
    return sync<QList<Message>>("storage.getMessageContext",
                                json({{"chat_id", chatId},
                                      {"sender_id", senderId},
                                      {"client_message_id", clientMessageId},
                                      {"half_window", 25}}),
                                &records<Message>);
}

// offset is always 0 and limit 100, so a search returns at most the first 100 hits and offers no
// way to page further.
RespData<QList<Message>> searchMessages(const QString& keyword) {
    return sync<QList<Message>>("storage.searchMessages",
                                json({{"keyword", keyword}, {"limit", 100}, {"offset", 0}}),
                                &records<Message>);
}

RespData<QJsonObject> getMessageDetail(const QString& senderId, const QString& chatId,
                                       const QString& clientMessageId) {
    // Blocks the caller until the read returns. getMessageDetailAsync sends the same method and
    // body without waiting.
    return sync<QJsonObject>(
        "storage.getMessageDetail",
        json({{"sender_id", senderId}, {"chat_id", chatId}, {"client_message_id", clientMessageId}}),
        kObject);
}

QCoro::Task<RespData<QJsonObject>> getMessageDetailAsync(QString senderId, QString chatId,
                                                         QString clientMessageId) {
    return async<QJsonObject>(
        "storage.getMessageDetail",
        json({{"sender_id", senderId}, {"chat_id", chatId}, {"client_message_id", clientMessageId}}),
        kObject);
}

// The draft is sent exactly as passed. Trimming is the caller's job, as the parameter name says.
RespStatus updateDraft(const QString& chatId, const QString& trimmedDraft) {
    return syncStatus("storage.updateDraft", json({{"chat_id", chatId}, {"draft", trimmedDraft}}));
}

// The chat id is the whole argument, not a JSON object. removeConversation passes its id the same
// way.
RespStatus clearUnread(const QString& chatId) {
    return syncStatus("storage.clearUnread", chatId);
}

RespData<QList<Conversation>> getConversations() {
    // Sends an empty argument and reads every stored conversation as a list of Conversation
    // records.
    return sync<QList<Conversation>>("storage.getConversations", {}, &records<Conversation>);
}

RespStatus removeConversation(const QString& chatId) {
    return syncStatus("storage.removeConversation", chatId);
}

RespData<bool> hasUnreadMessages() {
    // Both unread checks send an empty argument and read the reply with JsonRead::boolean.
    return sync<bool>("storage.hasUnreadMessages", {}, &JsonRead::boolean);
}

RespData<bool> hasUnreadFriendRequests() {
    return sync<bool>("storage.hasUnreadFriendRequests", {}, &JsonRead::boolean);
}

RespData<qint64> getRelationshipStatus(const QString& peerUserId) {
    // The reply is a raw integer. Callers compare it with the Relationship values 0, 1 and 2.
    return sync<qint64>("storage.getRelationshipStatus", peerUserId, &JsonRead::integer);
}

QCoro::Task<RespData<qint64>> getRelationshipStatusAsync(QString peerUserId) {
    return async<qint64>("storage.getRelationshipStatus", peerUserId, &JsonRead::integer);
}

// status is sent as a plain integer with no check here. A value outside the Relationship codes
// reaches the core method unchanged.
QCoro::Task<RespStatus> changeRelationshipStatus(QString userId, int status) {
    return asyncStatus("storage.changeRelationshipStatus", json({{"user_id", userId}, {"status", status}}));
}

QCoro::Task<RespStatus> batchUnblockUsers(QStringList userIds) {
    // All ids go in one call as a JSON list under "user_ids".
    return asyncStatus("storage.batchUnblockUsers", json({{"user_ids", list(userIds)}}));
}

RespData<UserSimpleInfo> getUserSimpleInfo(const QString& userId) {
    // The user id alone is the argument, read into one UserSimpleInfo record.
    return sync<UserSimpleInfo>("storage.getUserSimpleInfo", userId, &record<UserSimpleInfo>);
}

RespData<GroupPageInfo> getGroupPageInfo(const QString& localGroupId) {
    return sync<GroupPageInfo>("storage.getGroupPageInfo", localGroupId, &record<GroupPageInfo>);
}

QCoro::Task<RespData<GroupPageInfo>> getGroupPageInfoAsync(QString localGroupId) {
    return async<GroupPageInfo>("storage.getGroupPageInfo", localGroupId, &record<GroupPageInfo>);
}

QCoro::Task<RespData<QList<GroupMemberSimpleInfo>>> getGroupMembersPaged(QString localGroupId, int offset,
                                                                         int limit, QString query) {
    return async<QList<GroupMemberSimpleInfo>>(
        "storage.getGroupMembersPaged",
        json({{"local_group_id", localGroupId}, {"offset", offset}, {"limit", limit}, {"query", query}}),
        &records<GroupMemberSimpleInfo>);
}

namespace {
// Shared by both all-member reads so they send the same body: offset 0, limit 10000 and no "query"
// key. A group larger than 10000 members returns only the first 10000.
QString allMembersBody(const QString& localGroupId) {
    return json({{"local_group_id", localGroupId}, {"offset", 0}, {"limit", 10000}});
}
}  // namespace

RespData<QList<GroupMemberSimpleInfo>> getAllGroupMembers(const QString& localGroupId) {
    return sync<QList<GroupMemberSimpleInfo>>("storage.getGroupMembersPaged", allMembersBody(localGroupId),
                                              &records<GroupMemberSimpleInfo>);
}

QCoro::Task<RespData<QList<GroupMemberSimpleInfo>>> getAllGroupMembersAsync(QString localGroupId) {
    // Uses asyncOffThread, not async, unlike the other async reads in this file. The body and
    // reader match getAllGroupMembers.
    return asyncOffThread<QList<GroupMemberSimpleInfo>>(
        "storage.getGroupMembersPaged", allMembersBody(localGroupId), &records<GroupMemberSimpleInfo>);
}

RespData<ContactSelectData> getContactSelectData(bool includeGroups) {
    // include_groups is sent as a JSON bool, and the reply is read as one ContactSelectData
    // record.
    return sync<ContactSelectData>("storage.getContactSelectData", json({{"include_groups", includeGroups}}),
                                   &record<ContactSelectData>);
}

QCoro::Task<RespData<ContactSelectData>> getContactSelectDataAsync(bool includeGroups) {
    return async<ContactSelectData>("storage.getContactSelectData", json({{"include_groups", includeGroups}}),
                                    &record<ContactSelectData>);
}

QCoro::Task<RespData<QList<FriendRequest>>> getFriendRequests() {
    return async<QList<FriendRequest>>("storage.getFriendRequests", {}, &records<FriendRequest>);
}

QCoro::Task<RespData<QJsonArray>> pollList(QString localGroupId, int offset) {
    // Pages are 50 polls each, so the next page's offset is the current one plus 50.
    return async<QJsonArray>("storage.pollList",
                             json({{"local_group_id", localGroupId}, {"offset", offset}, {"limit", 50}}),
                             kObjects);
}

RespData<QJsonObject> getMnemonic() {
    // The mnemonic calls other than verifyMnemonic send an empty argument and read one JSON
    // object. verifyMnemonic sends the phrase under "mnemonic" and returns only a status.
    return sync<QJsonObject>("storage.getMnemonic", {}, kObject);
}

RespStatus verifyMnemonic(const QString& mnemonic) {
    return syncStatus("storage.verifyMnemonic", json({{"mnemonic", mnemonic}}));
}

RespData<QJsonObject> clearMnemonic() {
    return sync<QJsonObject>("storage.clearMnemonic", {}, kObject);
}

RespData<QJsonObject> backupSize() {
    return sync<QJsonObject>("storage.backupSize", {}, kObject);
}

QCoro::Task<RespStatus> backupAccount(BackupRequest r) {
    // Only the hint is trimmed. The password and mnemonic go out exactly as typed, and the call is
    // given a wait of 120 seconds.
    return asyncStatus("storage.backupAccount",
                       json({{"output_path", r.outputPath},
                             {"password", r.password},
                             {"hint", r.hint.trimmed()},
                             {"mnemonic", r.mnemonic},
                             {"include_attachments", r.includeAttachments}}),
                       120);
}

}  // namespace CoreApi::Storage

namespace CoreApi::StorageHttp {

QCoro::Task<RespData<UserSimpleInfo>> getUserSimpleInfo(QString userId) {
    // The "storage.http." calls have the same form as the local ones but use their own method
    // names. This single-user read passes the id alone.
    return async<UserSimpleInfo>("storage.http.getUserSimpleInfo", userId, &record<UserSimpleInfo>);
}

QCoro::Task<RespData<QHash<QString, UserSimpleInfo>>> getUserSimpleInfos(QStringList userIds) {
    // The ids are written with jsonList, as a bare list rather than an object, and recordMap reads
    // the reply into a hash keyed by user id.
    return async<QHash<QString, UserSimpleInfo>>("storage.http.getUserSimpleInfos", jsonList(list(userIds)),
                                                 &recordMap<UserSimpleInfo>);
}

QCoro::Task<RespData<QJsonObject>> getUserInfo(QString userId) {
    return async<QJsonObject>("storage.http.getUserInfo", userId, kObject);
}

QCoro::Task<RespStatus> updateMyProfile(::User user) {
    // The profile record is written with its own toJson, and the wait is set to 15 seconds here.
    return asyncStatus("storage.http.updateMyProfile", json(user.toJson()), 15);
}

QCoro::Task<RespData<QList<UserSimpleInfo>>> getFriendsPaged(int offset, int limit, QString query) {
    return async<QList<UserSimpleInfo>>("storage.http.getFriendsPaged",
                                        json({{"offset", offset}, {"limit", limit}, {"query", query}}),
                                        &records<UserSimpleInfo>);
}

QCoro::Task<RespData<QList<UserSimpleInfo>>> getBlockedUsersPaged(int offset) {
    // The page size is fixed at 200, so the next page's offset is the current one plus 200.
    return async<QList<UserSimpleInfo>>("storage.http.getBlockedUsersPaged",
                                        json({{"offset", offset}, {"limit", 200}}), &records<UserSimpleInfo>);
}

QCoro::Task<RespData<GroupInfo>> createGroup(QString groupName, QString description,
                                             QStringList invitedMembers) {
    // group_avatar is always sent empty, and invited member ids go as a JSON list. The reply is
    // read as the created GroupInfo.
    return async<GroupInfo>("storage.http.createGroup",
                            json({{"group_name", groupName},
                                  {"group_avatar", QString()},
                                  {"description", description},
                                  {"invited_members", list(invitedMembers)}}),
                            &record<GroupInfo>);
}

QCoro::Task<RespData<QHash<QString, GroupMemberSimpleInfo>>> getGroupJoinedMemberMap(QString localGroupId) {
    return async<QHash<QString, GroupMemberSimpleInfo>>("storage.http.getGroupJoinedMemberMap", localGroupId,
                                                        &recordMap<GroupMemberSimpleInfo>);
}

QCoro::Task<RespData<QList<GroupMemberSimpleInfo>>> getGroupMemberList(QString localGroupId) {
    return async<QList<GroupMemberSimpleInfo>>("storage.http.getGroupMemberList", localGroupId,
                                               &records<GroupMemberSimpleInfo>);
}

QCoro::Task<RespData<QList<GroupMemberSimpleInfo>>> getBannedGroupMembers(QString localGroupId) {
    return async<QList<GroupMemberSimpleInfo>>("storage.http.getBannedGroupMembers", localGroupId,
                                               &records<GroupMemberSimpleInfo>);
}

QCoro::Task<RespData<qint64>> removeMember(QString localGroupId, QStringList memberUserIds,
                                           bool permanentBan) {
    // The reply is read as an integer rather than a status. permanent_ban applies to every id in
    // the list.
    return async<qint64>("storage.http.removeMember",
                         json({{"local_group_id", localGroupId},
                               {"member_user_ids", list(memberUserIds)},
                               {"permanent_ban", permanentBan}}),
                         &JsonRead::integer);
}

QCoro::Task<RespStatus> unblockGroupMembers(QString localGroupId, QStringList memberUserIds) {
    // Sends the group id and a list of member ids. Only the status comes back.
    return asyncStatus("storage.http.unblockGroupMembers",
                       json({{"local_group_id", localGroupId}, {"member_user_ids", list(memberUserIds)}}));
}

}  // namespace CoreApi::StorageHttp
