/*
 * Wraps core methods for polls, burn-after-reading, users, prekeys and the socket connection. Each
 * function names its method and builds the argument as JSON text, or passes a bare id. It then
 * hands both to a detail helper. Calls with a result also pass a reader (record<T>, kText,
 * kObject, kInt, kObjects) that turns the reply into the declared type. Status-only calls use
 * asyncStatus or syncStatus, and functions returning a QCoro::Task are awaited rather than
 * returning at once.
 */
#include "libso/core_api_misc.h"

using namespace CoreApi::detail;

namespace CoreApi::Poll {

// option_index goes out as a JSON number. Which option it counts from is left to the core method.
QCoro::Task<RespStatus> vote(QString localGroupId, QString senderId, QString pollId, int optionIndex) {
    return asyncStatus("poll.vote", json({{"local_group_id", localGroupId},
                                          {"sender_id", senderId},
                                          {"poll_id", pollId},
                                          {"option_index", optionIndex}}));
}

// Closing names the same three keys as voting, without an option, so the poll is found by group,
// sender and poll id.
QCoro::Task<RespStatus> close(QString localGroupId, QString senderId, QString pollId) {
    return asyncStatus(
        "poll.close", json({{"local_group_id", localGroupId}, {"sender_id", senderId}, {"poll_id", pollId}}));
}

QCoro::Task<RespData<PollContent>> getDetail(QString senderId, QString pollId) {
    return async<PollContent>("poll.getDetail", json({{"sender_id", senderId}, {"poll_id", pollId}}),
                              &record<PollContent>);
}

// The page size is fixed at 20 here, so a caller reading all voters of an option steps offset by
// 20: 0, 20, 40 and so on.
QCoro::Task<RespData<QJsonArray>> getVoters(QString senderId, QString pollId, int optionIndex, int offset) {
    return async<QJsonArray>("poll.getVoters",
                             json({{"sender_id", senderId},
                                   {"poll_id", pollId},
                                   {"option_index", optionIndex},
                                   {"offset", offset},
                                   {"limit", 20}}),
                             kObjects);
}

}  // namespace CoreApi::Poll

namespace CoreApi::Burn {

QCoro::Task<RespStatus> markRead(QString senderId, QString clientMessageId, int ttlSeconds) {
    return asyncStatus(
        "burn.markRead",
        json({{"sender_id", senderId}, {"client_message_id", clientMessageId}, {"ttl_seconds", ttlSeconds}}));
}

// Sends an empty argument; the call carries no input and only its status comes back.
QCoro::Task<RespStatus> cleanup() {
    return asyncStatus("burn.cleanup", {});
}

}  // namespace CoreApi::Burn

namespace CoreApi::User {

// The user id is passed as the whole argument, not inside a JSON object, and the reply is read as
// plain text.
RespData<QString> getDisplayName(const QString& userId) {
    return sync<QString>("user.getDisplayName", userId, kText);
}

QCoro::Task<RespData<UserDetailInfo>> getDetailInfo(QString userId) {
    return async<UserDetailInfo>("user.getDetailInfo", userId, &record<UserDetailInfo>);
}

// The remark is trimmed before sending, so "  Bob " is stored as "Bob" and an all-space remark
// becomes an empty one.
RespStatus setRemark(const QString& userId, const QString& remark) {
    return syncStatus("user.setRemark", json({{"user_id", userId}, {"remark", remark.trimmed()}}));
}

}  // namespace CoreApi::User

namespace CoreApi::Security {

// Both prekey calls send an empty argument and read the reply as one JSON object.
QCoro::Task<RespData<QJsonObject>> getPrekeyInfo() {
    return async<QJsonObject>("security.getPrekeyInfo", {}, kObject);
}

QCoro::Task<RespData<QJsonObject>> rotatePrekey() {
    return async<QJsonObject>("security.rotatePrekey", {}, kObject);
}

}  // namespace CoreApi::Security

namespace CoreApi::Ws {

// The status comes back as an integer, read with kInt. The meaning of each code is given where the
// function is declared.
RespData<qint64> getConnectionStatus() {
    return sync<qint64>("ws.getConnectionStatus", {}, kInt);
}

RespData<QJsonObject> getConnectedNodeInfo() {
    return sync<QJsonObject>("ws.getConnectedNodeInfo", {}, kObject);
}

// Takes no group id; only the status of the core call is returned.
QCoro::Task<RespStatus> unsubscribeGroup() {
    return asyncStatus("ws.unsubscribeGroup", {});
}

}  // namespace CoreApi::Ws
