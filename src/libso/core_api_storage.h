#pragma once

#include "libso/core_api_call.h"

// Methods of the local database ("storage.").
namespace CoreApi::Storage {

// Message lists come newest first.
RespData<QJsonArray> getMessages(const QString& chatId);
RespData<QJsonArray> getMessagesOlder(const QString& chatId, qint64 lessThanTs,
                                      const QString& lessThanClientMessageId);
RespData<QJsonArray> getMessagesNewer(const QString& chatId, qint64 timestamp,
                                      const QString& clientMessageId);
RespData<QJsonArray> getMessageContext(const QString& chatId, const QString& senderId,
                                       const QString& clientMessageId);
RespData<QJsonArray> searchMessages(const QString& keyword);
RespData<QJsonObject> getMessageDetail(const QString& senderId, const QString& chatId,
                                       const QString& clientMessageId);
RespStatus updateDraft(const QString& chatId, const QString& trimmedDraft);
RespStatus clearUnread(const QString& chatId);
RespData<QJsonArray> getConversations();
RespStatus removeConversation(const QString& chatId);
RespData<bool> hasUnreadMessages();
RespData<bool> hasUnreadFriendRequests();

// 0 none, 1 friend, 2 blocked.
enum class Relationship { none = 0, friends = 1, blocked = 2 };
RespData<qint64> getRelationshipStatus(const QString& peerUserId);
QCoro::Task<RespData<qint64>> getRelationshipStatusAsync(QString peerUserId);
// 2 blocks; 0 unblocks or removes the friend.
QCoro::Task<RespStatus> changeRelationshipStatus(QString userId, int status);
QCoro::Task<RespStatus> batchUnblockUsers(QStringList userIds);

// The object, or no data when the user is unknown.
RespData<QJsonObject> getUserSimpleInfo(const QString& userId);
RespData<QJsonObject> getGroupPageInfo(const QString& localGroupId);
QCoro::Task<RespData<QJsonObject>> getGroupPageInfoAsync(QString localGroupId);
// The member sheet: limit 30 and its search text, always sent (possibly empty).
QCoro::Task<RespData<QJsonArray>> getGroupMembersPaged(QString localGroupId, int offset, int limit,
                                                       QString query);
// The member invitation screen: every member, no "query" key.
RespData<QJsonArray> getAllGroupMembers(const QString& localGroupId);
RespData<QJsonObject> getContactSelectData(bool includeGroups);
QCoro::Task<RespData<QJsonArray>> getFriendRequests();
QCoro::Task<RespData<QJsonArray>> pollList(QString localGroupId);

RespData<QJsonObject> getMnemonic();
// Code 0 when the phrase matches.
RespStatus verifyMnemonic(const QString& mnemonic);
// The data holds "identity_json", the identity to store from now on.
RespData<QJsonObject> clearMnemonic();
RespData<QJsonObject> backupSize();

struct BackupRequest {
    QString outputPath;
    QString password;
    QString hint;
    QString mnemonic;
    bool includeAttachments = false;
};
QCoro::Task<RespStatus> backupAccount(BackupRequest request);

}  // namespace CoreApi::Storage

// Local data that also reaches the servers ("storage.http."); every call waits 15 s.
namespace CoreApi::StorageHttp {

QCoro::Task<RespData<QJsonObject>> getUserSimpleInfo(QString userId);
// User id to simple info.
QCoro::Task<RespData<QJsonObject>> getUserSimpleInfos(QStringList userIds);
QCoro::Task<RespData<QJsonObject>> getUserInfo(QString userId);
// The edited current user as its record writes it.
QCoro::Task<RespStatus> updateMyProfile(QJsonObject user);
QCoro::Task<RespData<QJsonArray>> getFriendsPaged(int offset, int limit, QString query);
QCoro::Task<RespData<QJsonArray>> getBlockedUsersPaged(int offset);
QCoro::Task<RespData<QJsonObject>> createGroup(QString groupName, QString description,
                                               QStringList invitedMembers);
// User id to member; null reads as empty.
QCoro::Task<RespData<QJsonObject>> getGroupJoinedMemberMap(QString localGroupId);
QCoro::Task<RespData<QJsonArray>> getGroupMemberList(QString localGroupId);
QCoro::Task<RespData<QJsonArray>> getBannedGroupMembers(QString localGroupId);
// The number of members removed.
QCoro::Task<RespData<qint64>> removeMember(QString localGroupId, QStringList memberUserIds,
                                           bool permanentBan);
QCoro::Task<RespStatus> unblockGroupMembers(QString localGroupId, QStringList memberUserIds);

}  // namespace CoreApi::StorageHttp
