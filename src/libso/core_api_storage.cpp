#include "libso/core_api_storage.h"

using namespace CoreApi::detail;

namespace CoreApi::Storage {

RespData<QJsonArray> getMessages(const QString& chatId) {
    return sync<QJsonArray>("storage.getMessages", json({{"chat_id", chatId}, {"limit", 50}}), kObjects);
}

RespData<QJsonArray> getMessagesOlder(const QString& chatId, qint64 lessThanTs,
                                      const QString& lessThanClientMessageId) {
    return sync<QJsonArray>("storage.getMessages",
                            json({{"chat_id", chatId},
                                  {"limit", 30},
                                  {"less_than_ts", lessThanTs},
                                  {"less_than_client_message_id", lessThanClientMessageId}}),
                            kObjects);
}

RespData<QJsonArray> getMessagesNewer(const QString& chatId, qint64 timestamp,
                                      const QString& clientMessageId) {
    return sync<QJsonArray>("storage.getMessagesNewer",
                            json({{"chat_id", chatId},
                                  {"timestamp", timestamp},
                                  {"client_message_id", clientMessageId},
                                  {"limit", 30}}),
                            kObjects);
}

RespData<QJsonArray> getMessageContext(const QString& chatId, const QString& senderId,
                                       const QString& clientMessageId) {
    return sync<QJsonArray>("storage.getMessageContext",
                            json({{"chat_id", chatId},
                                  {"sender_id", senderId},
                                  {"client_message_id", clientMessageId},
                                  {"half_window", 25}}),
                            kObjects);
}

RespData<QJsonArray> searchMessages(const QString& keyword) {
    return sync<QJsonArray>("storage.searchMessages",
                            json({{"keyword", keyword}, {"limit", 100}, {"offset", 0}}), kObjects);
}

RespData<QJsonObject> getMessageDetail(const QString& senderId, const QString& chatId,
                                       const QString& clientMessageId) {
    return sync<QJsonObject>(
        "storage.getMessageDetail",
        json({{"sender_id", senderId}, {"chat_id", chatId}, {"client_message_id", clientMessageId}}),
        kObject);
}

RespStatus updateDraft(const QString& chatId, const QString& trimmedDraft) {
    return syncStatus("storage.updateDraft", json({{"chat_id", chatId}, {"draft", trimmedDraft}}));
}

RespStatus clearUnread(const QString& chatId) {
    return syncStatus("storage.clearUnread", chatId);
}

RespData<QJsonArray> getConversations() {
    return sync<QJsonArray>("storage.getConversations", {}, kObjects);
}

RespStatus removeConversation(const QString& chatId) {
    return syncStatus("storage.removeConversation", chatId);
}

RespData<bool> hasUnreadMessages() {
    return sync<bool>("storage.hasUnreadMessages", {}, &JsonRead::boolean);
}

RespData<bool> hasUnreadFriendRequests() {
    return sync<bool>("storage.hasUnreadFriendRequests", {}, &JsonRead::boolean);
}

RespData<qint64> getRelationshipStatus(const QString& peerUserId) {
    return sync<qint64>("storage.getRelationshipStatus", peerUserId, &JsonRead::integer);
}

QCoro::Task<RespData<qint64>> getRelationshipStatusAsync(QString peerUserId) {
    return async<qint64>("storage.getRelationshipStatus", peerUserId, &JsonRead::integer);
}

QCoro::Task<RespStatus> changeRelationshipStatus(QString userId, int status) {
    return asyncStatus("storage.changeRelationshipStatus", json({{"user_id", userId}, {"status", status}}));
}

QCoro::Task<RespStatus> batchUnblockUsers(QStringList userIds) {
    return asyncStatus("storage.batchUnblockUsers", json({{"user_ids", list(userIds)}}));
}

RespData<QJsonObject> getUserSimpleInfo(const QString& userId) {
    return sync<QJsonObject>("storage.getUserSimpleInfo", userId, kObject);
}

RespData<QJsonObject> getGroupPageInfo(const QString& localGroupId) {
    return sync<QJsonObject>("storage.getGroupPageInfo", localGroupId, kObject);
}

QCoro::Task<RespData<QJsonObject>> getGroupPageInfoAsync(QString localGroupId) {
    return async<QJsonObject>("storage.getGroupPageInfo", localGroupId, kObject);
}

QCoro::Task<RespData<QJsonArray>> getGroupMembersPaged(QString localGroupId, int offset, int limit,
                                                       QString query) {
    return async<QJsonArray>(
        "storage.getGroupMembersPaged",
        json({{"local_group_id", localGroupId}, {"offset", offset}, {"limit", limit}, {"query", query}}),
        kObjects);
}

RespData<QJsonArray> getAllGroupMembers(const QString& localGroupId) {
    return sync<QJsonArray>("storage.getGroupMembersPaged",
                            json({{"local_group_id", localGroupId}, {"offset", 0}, {"limit", 10000}}),
                            kObjects);
}

RespData<QJsonObject> getContactSelectData(bool includeGroups) {
    return sync<QJsonObject>("storage.getContactSelectData", json({{"include_groups", includeGroups}}),
                             kObject);
}

QCoro::Task<RespData<QJsonArray>> getFriendRequests() {
    return async<QJsonArray>("storage.getFriendRequests", {}, kObjects);
}

QCoro::Task<RespData<QJsonArray>> pollList(QString localGroupId) {
    return async<QJsonArray>(
        "storage.pollList", json({{"local_group_id", localGroupId}, {"offset", 0}, {"limit", 50}}), kObjects);
}

RespData<QJsonObject> getMnemonic() {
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

QCoro::Task<RespData<QJsonObject>> getUserSimpleInfo(QString userId) {
    return async<QJsonObject>("storage.http.getUserSimpleInfo", userId, kObject);
}

QCoro::Task<RespData<QJsonObject>> getUserSimpleInfos(QStringList userIds) {
    return async<QJsonObject>("storage.http.getUserSimpleInfos", jsonList(list(userIds)), kObject);
}

QCoro::Task<RespData<QJsonObject>> getUserInfo(QString userId) {
    return async<QJsonObject>("storage.http.getUserInfo", userId, kObject);
}

QCoro::Task<RespStatus> updateMyProfile(QJsonObject user) {
    return asyncStatus("storage.http.updateMyProfile", json(user), 15);
}

QCoro::Task<RespData<QJsonArray>> getFriendsPaged(int offset, int limit, QString query) {
    return async<QJsonArray>("storage.http.getFriendsPaged",
                             json({{"offset", offset}, {"limit", limit}, {"query", query}}), kObjects);
}

QCoro::Task<RespData<QJsonArray>> getBlockedUsersPaged(int offset) {
    return async<QJsonArray>("storage.http.getBlockedUsersPaged", json({{"offset", offset}, {"limit", 200}}),
                             kObjects);
}

QCoro::Task<RespData<QJsonObject>> createGroup(QString groupName, QString description,
                                               QStringList invitedMembers) {
    return async<QJsonObject>("storage.http.createGroup",
                              json({{"group_name", groupName},
                                    {"group_avatar", QString()},
                                    {"description", description},
                                    {"invited_members", list(invitedMembers)}}),
                              kObject);
}

QCoro::Task<RespData<QJsonObject>> getGroupJoinedMemberMap(QString localGroupId) {
    return async<QJsonObject>("storage.http.getGroupJoinedMemberMap", localGroupId, &objectOrEmpty);
}

QCoro::Task<RespData<QJsonArray>> getGroupMemberList(QString localGroupId) {
    return async<QJsonArray>("storage.http.getGroupMemberList", localGroupId, kObjects);
}

QCoro::Task<RespData<QJsonArray>> getBannedGroupMembers(QString localGroupId) {
    return async<QJsonArray>("storage.http.getBannedGroupMembers", localGroupId, kObjects);
}

QCoro::Task<RespData<qint64>> removeMember(QString localGroupId, QStringList memberUserIds,
                                           bool permanentBan) {
    return async<qint64>("storage.http.removeMember",
                         json({{"local_group_id", localGroupId},
                               {"member_user_ids", list(memberUserIds)},
                               {"permanent_ban", permanentBan}}),
                         &JsonRead::integer);
}

QCoro::Task<RespStatus> unblockGroupMembers(QString localGroupId, QStringList memberUserIds) {
    return asyncStatus("storage.http.unblockGroupMembers",
                       json({{"local_group_id", localGroupId}, {"member_user_ids", list(memberUserIds)}}));
}

}  // namespace CoreApi::StorageHttp
