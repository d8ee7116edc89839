#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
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
    // As callTyped, but the reply is read on a worker thread and the caller resumes on its own thread,
    // through its event loop: for replies of thousands of records, whose reading would otherwise hold
    // the UI thread for a whole turn. The caller counts as waiting until it resumes. The parser must
    // touch nothing but the value it is given; its error is still thrown to the caller, on the caller's
    // thread. A reply read this way can be overtaken by a later reply read at once.
    template <typename T>
    static QCoro::Task<RespData<T>> callTypedOffThread(QString method, QString arguments,
                                                       typename RespData<T>::Parser parser,
                                                       std::optional<int> timeoutSeconds = std::nullopt) {
        QJsonObject reply = co_await call(std::move(method), std::move(arguments), timeoutSeconds);
        struct Outcome {
            std::optional<RespData<T>> resp;
            std::exception_ptr error;
        };
        // The worker owns the reply and the parser outright and shares only the outcome with this
        // frame. Both the work and the awaiter are named: g++ 12 destroys the captures of a lambda
        // temporary inside a co_await expression twice, which drops a shared reference twice.
        const auto outcome = std::make_shared<Outcome>();
        OffThreadStep read([outcome, reply = std::move(reply), parser = std::move(parser)] {
            try {
                outcome->resp = RespData<T>::fromMap(reply, parser);
            } catch (...) {
                outcome->error = std::current_exception();
            }
        });
        co_await read;
        if (outcome->error) {
            std::rethrow_exception(outcome->error);
        }
        co_return std::move(*outcome->resp);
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

    // How many callers are waiting: for a reply, or for their reply to be read on a worker.
    static int pendingCount();
    // Replaces the clock of the time-outs (tests); null restores the Qt timers.
    static void setScheduler(std::shared_ptr<TimeoutScheduler> scheduler);

    static QJsonObject failure(const QString& message);
    // False only for the reply of a call that never reached the core library (it could not be
    // started); a time-out or a refusal comes after the library took the request.
    static bool reachedCore(const QJsonObject& reply);

    // Awaiting it runs the work on the shared thread pool, then resumes the coroutine on the thread
    // that awaited, through that thread's event loop. The work must not throw.
    class OffThreadStep {
    public:
        explicit OffThreadStep(std::function<void()> work) : _work(std::move(work)) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting);
        void await_resume() const noexcept {}

    private:
        std::function<void()> _work;
    };
};
