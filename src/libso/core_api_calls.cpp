/*
 * Sends call signals and call system messages to the core as asynchronous status calls, each with
 * a compact JSON body and a five-second wait. relationshipStatus instead reads an integer reply.
 */
#include "libso/core_api_calls.h"

using namespace CoreApi::detail;

namespace {
constexpr int kCallTimeoutSeconds = 5;
}  // namespace

namespace CoreApi::Call {

QCoro::Task<RespStatus> signal(QString type, QString callId, QString calleeId, QString payload,
                               QString mediaType) {
    // An empty media type is sent as "audio", so voice calls may pass none.
    return asyncStatus("call.signal",
                       json({{"type", type},
                             {"call_id", callId},
                             {"caller_id", QString()},
                             {"callee_id", calleeId},
                             {"payload", payload},
                             {"media_type", mediaType.isEmpty() ? QStringLiteral("audio") : mediaType}}),
                       kCallTimeoutSeconds);
}

QCoro::Task<RespStatus> signalBusy(QString callId, QString calleeId) {
    // Same keys as signal, but payload and media type are sent empty rather than defaulting to
    // "audio".
    return asyncStatus("call.signal",
                       json({{"type", "busy"},
                             {"call_id", callId},
                             {"caller_id", QString()},
                             {"callee_id", calleeId},
                             {"payload", QString()},
                             {"media_type", QString()}}),
                       kCallTimeoutSeconds);
}

QCoro::Task<RespStatus> systemMessage(QString chatId, QString type, QString mediaType, int durationSeconds) {
    // Any type but "ended" sends duration 0: ("started", 42) sends 0, while ("ended", 42) sends
    // 42.
    return asyncStatus("call.systemMessage",
                       json({{"chat_id", chatId},
                             {"type", type},
                             {"media_type", mediaType},
                             {"duration", type == QLatin1String("ended") ? durationSeconds : 0}}),
                       kCallTimeoutSeconds);
}

QCoro::Task<RespStatus> systemMessageBusy(QString chatId, QString mediaType) {
    // Unlike systemMessage, this body has no "duration" key.
    return asyncStatus("call.systemMessage",
                       json({{"chat_id", chatId}, {"type", "busy"}, {"media_type", mediaType}}),
                       kCallTimeoutSeconds);
}

QCoro::Task<RespData<qint64>> relationshipStatus(QString peerUserId) {
    // The peer id is sent as raw text, not JSON, and the reply data is read by the integer reader.
    return async<qint64>("storage.getRelationshipStatus", peerUserId, kInt, kCallTimeoutSeconds);
}

}  // namespace CoreApi::Call
