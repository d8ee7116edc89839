#pragma once

#include "libso/core_api_call.h"
#include "models/contact_select_data.h"
#include "models/conversation.h"
#include "models/friend_request.h"
#include "models/group_info.h"
#include "models/group_member_simple_info.h"
#include "models/group_page_info.h"
#include "models/message.h"
#include "models/user.h"
#include "models/user_simple_info.h"

// Methods of the local database ("storage.").
namespace CoreApi::Storage {

// Message lists come newest first, in the order (timestamp, client message id, sender). A page cursor
// names all three: a peer chooses its timestamps and client message ids, so only the sender makes a
// place unique.
RespData<QList<Message>> getMessages(const QString& chatId);
RespData<QList<Message>> getMessagesOlder(const QString& chatId, qint64 lessThanTs,
                                          const QString& lessThanClientMessageId,
                                          const QString& lessThanSenderId);
RespData<QList<Message>> getMessagesNewer(const QString& chatId, qint64 timestamp,
                                          const QString& clientMessageId, const QString& senderId);
RespData<QList<Message>> getMessageContext(const QString& chatId, const QString& senderId,
                                           const QString& clientMessageId);
RespData<QList<Message>> searchMessages(const QString& keyword);
RespData<QJsonObject> getMessageDetail(const QString& senderId, const QString& chatId,
                                       const QString& clientMessageId);
// The same read without holding the event loop, for views that ask while the user scrolls.
QCoro::Task<RespData<QJsonObject>> getMessageDetailAsync(QString senderId, QString chatId,
                                                         QString clientMessageId);
RespStatus updateDraft(const QString& chatId, const QString& trimmedDraft);
RespStatus clearUnread(const QString& chatId);
RespData<QList<Conversation>> getConversations();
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
RespData<UserSimpleInfo> getUserSimpleInfo(const QString& userId);
RespData<GroupPageInfo> getGroupPageInfo(const QString& localGroupId);
QCoro::Task<RespData<GroupPageInfo>> getGroupPageInfoAsync(QString localGroupId);
// The member sheet: limit 30 and its search text, always sent (possibly empty).
QCoro::Task<RespData<QList<GroupMemberSimpleInfo>>> getGroupMembersPaged(QString localGroupId, int offset,
                                                                         int limit, QString query);
// The member invitation screen: every member, no "query" key.
RespData<QList<GroupMemberSimpleInfo>> getAllGroupMembers(const QString& localGroupId);
QCoro::Task<RespData<QList<GroupMemberSimpleInfo>>> getAllGroupMembersAsync(QString localGroupId);
RespData<ContactSelectData> getContactSelectData(bool includeGroups);
QCoro::Task<RespData<ContactSelectData>> getContactSelectDataAsync(bool includeGroups);
QCoro::Task<RespData<QList<FriendRequest>>> getFriendRequests();
// A page of a group's polls, newest first, from `offset` (50 a page).
QCoro::Task<RespData<QJsonArray>> pollList(QString localGroupId, int offset = 0);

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

QCoro::Task<RespData<UserSimpleInfo>> getUserSimpleInfo(QString userId);
// User id to simple info.
QCoro::Task<RespData<QHash<QString, UserSimpleInfo>>> getUserSimpleInfos(QStringList userIds);
QCoro::Task<RespData<QJsonObject>> getUserInfo(QString userId);
// The edited current user as its record writes it.
QCoro::Task<RespStatus> updateMyProfile(::User user);
QCoro::Task<RespData<QList<UserSimpleInfo>>> getFriendsPaged(int offset, int limit, QString query);
QCoro::Task<RespData<QList<UserSimpleInfo>>> getBlockedUsersPaged(int offset);
QCoro::Task<RespData<GroupInfo>> createGroup(QString groupName, QString description,
                                             QStringList invitedMembers);
// User id to member; null reads as empty.
QCoro::Task<RespData<QHash<QString, GroupMemberSimpleInfo>>> getGroupJoinedMemberMap(QString localGroupId);
QCoro::Task<RespData<QList<GroupMemberSimpleInfo>>> getGroupMemberList(QString localGroupId);
QCoro::Task<RespData<QList<GroupMemberSimpleInfo>>> getBannedGroupMembers(QString localGroupId);
// The number of members removed.
QCoro::Task<RespData<qint64>> removeMember(QString localGroupId, QStringList memberUserIds,
                                           bool permanentBan);
QCoro::Task<RespStatus> unblockGroupMembers(QString localGroupId, QStringList memberUserIds);

}  // namespace CoreApi::StorageHttp
