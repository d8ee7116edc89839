#pragma once

#include "libso/core_api_call.h"

// Message and group operations ("chat."); every call waits 5 s unless stated.
namespace CoreApi::Chat {

QCoro::Task<RespStatus> editMessage(QString chatId, QString clientMessageId, QString newText);
QCoro::Task<RespStatus> recallMessage(QString chatId, QString clientMessageId);
QCoro::Task<RespStatus> react(QString chatId, QString chatType, QString senderId, QString clientMessageId,
                              QString emoji, bool add);

struct MessageRef {
    QString senderId;
    QString clientMessageId;
};
QCoro::Task<RespStatus> deleteLocal(QList<MessageRef> messages);

QCoro::Task<RespStatus> enterGroup(QString localGroupId);
// The number of messages fetched; no data reads as 0.
QCoro::Task<RespData<qint64>> pullGroupMessagesBefore(QString localGroupId, qint64 beforeServerTs,
                                                      QString beforeUuid);
QCoro::Task<RespStatus> inviteMember(QString localGroupId, QString inviteeUserId);
QCoro::Task<RespStatus> leaveGroup(QString localGroupId);
QCoro::Task<RespStatus> dismissGroup(QString localGroupId);

struct GroupInfoChange {
    QString localGroupId;
    std::optional<QString> avatarUrl;    // only when a new avatar was uploaded
    std::optional<QString> description;  // only when changed
    std::optional<QString> groupName;    // only when changed and not empty
    bool isEmpty() const { return !avatarUrl && !description && !(groupName && !groupName->isEmpty()); }
};
// Nothing is sent when nothing changed; the reply is then a success made here.
QCoro::Task<RespStatus> updateGroupInfo(GroupInfoChange change);
// 0, 5, 10, 15, 30, 60, 300 or 3600.
QCoro::Task<RespStatus> setGroupSlowMode(QString localGroupId, int intervalSeconds);
QCoro::Task<RespStatus> promoteToAdmin(QString localGroupId, QString targetUserId);
QCoro::Task<RespStatus> revokeAdmin(QString localGroupId, QString targetUserId);
// "open" or "approval"; expiry 86400, 604800, 2592000 or 0 for never. The data is the link.
QCoro::Task<RespData<QString>> createInviteLink(QString localGroupId, QString linkType, int expirySeconds);
QCoro::Task<RespStatus> applyToJoinGroup(QString linkJson);
// What the relay's own record says of an invitation: "group_name", "group_avatar", "member_count",
// "link_type", "expire_time" (ms since the epoch, 0 never) and "is_member"; a dead or malformed link,
// or one into a group that banned the caller, is refused.
QCoro::Task<RespData<QJsonObject>> getInviteLinkInfo(QString linkJson);
QCoro::Task<RespData<QJsonArray>> getPendingJoinRequests(QString localGroupId);
QCoro::Task<RespStatus> approveJoinRequest(QString localGroupId, qint64 requestId);
QCoro::Task<RespStatus> rejectJoinRequest(QString localGroupId, qint64 requestId);
QCoro::Task<RespStatus> ignoreJoinRequest(qint64 requestId);
QCoro::Task<RespData<QJsonArray>> getMyGroupApplications();
QCoro::Task<RespStatus> deleteMyGroupApplication(QString localGroupId);
QCoro::Task<RespStatus> batchDeleteMyGroupApplications(QStringList localGroupIds);

}  // namespace CoreApi::Chat
