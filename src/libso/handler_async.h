#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "libso/resp_data.h"

class TimeoutScheduler;

// Asynchronous core-library calls: the call returns a request identifier at once and the reply
// arrives later as an apiResponse event. An asynchronous call never throws; every failure the client
// detects itself is a reply with code 100000.
class HandlerAsync {
public:
    static constexpr int kClientFailureCode = 100000;

    // The time-out in seconds: the caller's, else 15 for methods containing "http." or "net.", else 5.
    static int timeoutFor(const QString& method, std::optional<int> timeoutSeconds);

    static QCoro::Task<QJsonObject> call(QString method, QString arguments,
                                         std::optional<int> timeoutSeconds = std::nullopt);
    // A reply together with the JSON text its apiResponse payload came in (empty when the reply was
    // made here, e.g. a time-out). For readers that need what QJsonObject drops: the keys' order.
    struct TextReply {
        QJsonObject reply;
        QString payloadText;
    };
    static QCoro::Task<TextReply> callKeepingText(QString method, QString arguments,
                                                  std::optional<int> timeoutSeconds = std::nullopt);
    // "net.startSendAssetImageRawBytes" with the image bytes.
    static QCoro::Task<QJsonObject> callWithBytes(QString arguments, QByteArray bytes);

    // The reply read with the parser; a parser error is thrown to the caller.
    template <typename T>
    static QCoro::Task<RespData<T>> callTyped(QString method, QString arguments,
                                              typename RespData<T>::Parser parser,
                                              std::optional<int> timeoutSeconds = std::nullopt) {
        const QJsonObject reply = co_await call(std::move(method), std::move(arguments), timeoutSeconds);
        co_return RespData<T>::fromMap(reply, parser);
    }
    static QCoro::Task<RespStatus> callStatus(QString method, QString arguments,
                                              std::optional<int> timeoutSeconds = std::nullopt);

    template <typename T>
    static QCoro::Task<RespData<T>> callWithBytesTyped(QString arguments, QByteArray bytes,
                                                       typename RespData<T>::Parser parser) {
        const QJsonObject reply = co_await callWithBytes(std::move(arguments), std::move(bytes));
        co_return RespData<T>::fromMap(reply, parser);
    }

    // Completes the caller waiting for this apiResponse payload {"request_id", "service_name", "result"}.
    static void handleResponse(const QJsonObject& payload);
    // The socket's text of an apiResponse payload, handed over before the event reaches the bus; kept
    // only for a caller of callKeepingText.
    static void notePayloadText(const QJsonObject& payload, QByteArrayView text);

    // How many callers are waiting.
    static int pendingCount();
    // Replaces the clock of the time-outs (tests); null restores the Qt timers.
    static void setScheduler(std::shared_ptr<TimeoutScheduler> scheduler);

    static QJsonObject failure(const QString& message);
    // False only for the reply of a call that never reached the core library (it could not be
    // started); a time-out or a refusal comes after the library took the request.
    static bool reachedCore(const QJsonObject& reply);
};
