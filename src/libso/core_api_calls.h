#pragma once

#include "libso/core_api_call.h"

// Call signalling ("call."): every call waits 5 s and the callers ignore the replies. The core seals
// and signs each signal to the other party; the sender is always the signed-in account.
namespace CoreApi::Call {

// "offer", "answer", "ice", "hangup", "reject"; the caller id is always empty.
QCoro::Task<RespStatus> signal(QString type, QString callId, QString calleeId, QString payload,
                               QString mediaType);
// "busy" carries neither payload nor media type.
QCoro::Task<RespStatus> signalBusy(QString callId, QString calleeId);
// "started", "ended", "declined"; the duration counts only for "ended".
QCoro::Task<RespStatus> systemMessage(QString chatId, QString type, QString mediaType, int durationSeconds);
QCoro::Task<RespStatus> systemMessageBusy(QString chatId, QString mediaType);

// 1 when the peer is a friend (the check before a call is placed).
QCoro::Task<RespData<qint64>> relationshipStatus(QString peerUserId);

}  // namespace CoreApi::Call
