#pragma once

#include "libso/core_api_call.h"
#include "libso/core_api_calls.h"  // call signalling, kept reachable from here
#include "models/poll_content.h"
#include "models/user_detail_info.h"

// Polls, burn-after-reading, users, keys and the server connection.
namespace CoreApi::Poll {

QCoro::Task<RespStatus> vote(QString localGroupId, QString senderId, QString pollId, int optionIndex);
QCoro::Task<RespStatus> close(QString localGroupId, QString senderId, QString pollId);
QCoro::Task<RespData<PollContent>> getDetail(QString senderId, QString pollId);
QCoro::Task<RespData<QJsonArray>> getVoters(QString senderId, QString pollId, int optionIndex, int offset);

}  // namespace CoreApi::Poll

namespace CoreApi::Burn {

QCoro::Task<RespStatus> markRead(QString senderId, QString clientMessageId, int ttlSeconds);
QCoro::Task<RespStatus> cleanup();

}  // namespace CoreApi::Burn

namespace CoreApi::User {

RespData<QString> getDisplayName(const QString& userId);
QCoro::Task<RespData<UserDetailInfo>> getDetailInfo(QString userId);
RespStatus setRemark(const QString& userId, const QString& remark);

}  // namespace CoreApi::User

namespace CoreApi::Security {

QCoro::Task<RespData<QJsonObject>> getPrekeyInfo();
// The new prekey's info, as getPrekeyInfo gives it. A refusal because the last rotation is too recent
// has a message starting "too_soon:".
QCoro::Task<RespData<QJsonObject>> rotatePrekey();

}  // namespace CoreApi::Security

namespace CoreApi::Ws {

// 0 ready, 1 connecting, 2 connected, 3 failed, 4 closed.
RespData<qint64> getConnectionStatus();
RespData<QJsonObject> getConnectedNodeInfo();
QCoro::Task<RespStatus> unsubscribeGroup();

}  // namespace CoreApi::Ws
