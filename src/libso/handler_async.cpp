#include "libso/handler_async.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>

#include "l10n/current_localizations.h"
#include "libso/bridge_error.h"
#include "libso/handler.h"
#include "libso/timeout_scheduler.h"

Q_LOGGING_CATEGORY(lcAsync, "corvane.bridge.async")

namespace {

// One waiting caller: answered once, by the reply or by its time-out, whichever comes first.
struct Pending {
    std::optional<QJsonObject> reply;
    std::coroutine_handle<> waiter;
    TimeoutScheduler::Handle timeout;

    void complete(QJsonObject value) {
        if (reply) {
            return;
        }
        reply = std::move(value);
        timeout.reset();
        if (auto w = std::exchange(waiter, {})) {
            w.resume();
        }
    }
};

struct PendingAwaiter {
    std::shared_ptr<Pending> pending;
    bool await_ready() const noexcept { return pending->reply.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { pending->waiter = h; }
    QJsonObject await_resume() const { return *pending->reply; }
};

QHash<QString, std::shared_ptr<Pending>>& table() {
    static QHash<QString, std::shared_ptr<Pending>> pending;
    return pending;
}

// Marks the client's own reply for a request the core library never took; no reply of the library
// carries it.
const QString kNotSentKey = QStringLiteral("client_not_sent");
// The texts of replies whose callers asked for them (callKeepingText), by request id: the id is in
// the table from the start of the call, its text once the payload came.
QHash<QString, QString>& keptTexts() {
    static QHash<QString, QString> kept;
    return kept;
}

// Callers whose reply came but is still being read on a worker (only touched on the callers' thread).
int& readingCount() {
    static int reading = 0;
    return reading;
}

std::shared_ptr<TimeoutScheduler>& scheduler() {
    static std::shared_ptr<TimeoutScheduler> s = TimeoutScheduler::qtTimers();
    return s;
}

template <typename Start>
QCoro::Task<QJsonObject> awaitReply(QString method, std::optional<int> timeoutSeconds, Start start) {
    const int seconds = HandlerAsync::timeoutFor(method, timeoutSeconds);
    QString requestId;
    std::shared_ptr<Pending> pending;
    try {
        requestId = start();
        if (requestId.isEmpty()) {
            // The call failed at once. Never parked: two such failures would share the one slot "".
            throw BridgeError(QStringLiteral("the core library gave no request id"));
        }
        pending = std::make_shared<Pending>();
        // A reused identifier replaces the older waiter; that one still ends by its own time-out.
        table().insert(requestId, pending);
        std::weak_ptr<Pending> weak = pending;
        pending->timeout = scheduler()->schedule(std::chrono::seconds(seconds), [requestId, weak] {
            auto p = weak.lock();
            if (!p) {
                return;
            }
            // Remove only this caller's entry: a newer call may have taken over the identifier.
            auto& t = table();
            const auto it = t.constFind(requestId);
            if (it != t.constEnd() && *it == p) {
                t.erase(it);
            }
            p->complete(HandlerAsync::failure(QStringLiteral("Service timeout")));
        });
    } catch (const std::exception& e) {
        if (!requestId.isEmpty() && pending) {
            auto& t = table();
            const auto it = t.constFind(requestId);
            if (it != t.constEnd() && *it == pending) {
                t.erase(it);
            }
        }
        QJsonObject notSent = HandlerAsync::failure(l10n().internalError(QString::fromUtf8(e.what())));
        notSent.insert(kNotSentKey, true);
        co_return notSent;
    }
    // A named awaiter: g++ 12 may destroy a temporary awaiter twice inside co_await.
    PendingAwaiter awaiter{pending};
    QJsonObject reply = co_await awaiter;
    co_return reply;
}

}  // namespace

int HandlerAsync::timeoutFor(const QString& method, std::optional<int> timeoutSeconds) {
    if (timeoutSeconds) {
        return *timeoutSeconds;
    }
    return method.contains(QLatin1String("http.")) || method.contains(QLatin1String("net.")) ? 15 : 5;
}

bool HandlerAsync::reachedCore(const QJsonObject& reply) {
    return !reply.value(kNotSentKey).toBool(false);
}

QJsonObject HandlerAsync::failure(const QString& message) {
    return QJsonObject{{QStringLiteral("code"), kClientFailureCode},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("data"), QJsonValue::Null}};
}

QCoro::Task<QJsonObject> HandlerAsync::call(QString method, QString arguments,
                                            std::optional<int> timeoutSeconds) {
    return awaitReply(method, timeoutSeconds,
                      [method, arguments] { return handler().callFuncAsync(method, arguments); });
}

QCoro::Task<HandlerAsync::TextReply> HandlerAsync::callKeepingText(QString method, QString arguments,
                                                                   std::optional<int> timeoutSeconds) {
    QString requestId;
    TextReply out;
    // Named and moved in: g++ 12 destroys the captures of a lambda temporary inside a co_await
    // expression twice.
    auto start = [method, arguments, &requestId] {
        requestId = handler().callFuncAsync(method, arguments);
        keptTexts().insert(requestId, QString());
        return requestId;
    };
    out.reply = co_await awaitReply(method, timeoutSeconds, std::move(start));
    if (!requestId.isEmpty()) {
        out.payloadText = keptTexts().take(requestId);
    }
    co_return out;
}

QCoro::Task<QJsonObject> HandlerAsync::callWithBytes(QString arguments, QByteArray bytes) {
    return awaitReply(QStringLiteral("net.startSendAssetImageRawBytes"), std::nullopt,
                      [arguments, bytes] { return handler().callFuncComplexAsync(arguments, bytes); });
}

QCoro::Task<RespStatus> HandlerAsync::callStatus(QString method, QString arguments,
                                                 std::optional<int> timeoutSeconds) {
    const QJsonObject reply = co_await call(std::move(method), std::move(arguments), timeoutSeconds);
    co_return respStatusFromMap(reply);
}

void HandlerAsync::handleResponse(const QJsonObject& payload) {
    const QJsonValue id = payload.value(QLatin1String("request_id"));
    if (!id.isString()) {
        return;
    }
    const QString requestId = id.toString();
    const auto pending = table().take(requestId);
    if (!pending) {
        qCDebug(lcAsync) << "No pending request for:" << requestId;
        return;
    }
    if (pending->reply) {
        return;
    }
    const QString serviceName = payload.value(QLatin1String("service_name")).toString();
    try {
        const QJsonValue result = payload.value(QLatin1String("result"));
        if (result.isObject()) {
            pending->complete(result.toObject());
        } else {
            pending->complete(failure(QStringLiteral("Invalid response format: ") + serviceName));
        }
    } catch (const std::exception& e) {
        pending->complete(failure(QStringLiteral("Service error: ") + QString::fromUtf8(e.what())));
    }
}

void HandlerAsync::notePayloadText(const QJsonObject& payload, QByteArrayView text) {
    const QString requestId = payload.value(QLatin1String("request_id")).toString();
    const auto kept = keptTexts().find(requestId);
    if (!requestId.isEmpty() && kept != keptTexts().end()) {
        *kept = QString::fromUtf8(text);
    }
}

int HandlerAsync::pendingCount() {
    return static_cast<int>(table().size()) + readingCount();
}

void HandlerAsync::OffThreadStep::await_suspend(std::coroutine_handle<> awaiting) {
    ++readingCount();
    // Lives on this thread, so the resume the worker posts to it runs here.
    auto* home = new QObject();
    QThreadPool::globalInstance()->start([work = std::move(_work), home, awaiting]() mutable {
        work();
        // What the work held (the reply, the parser) ends here, before the caller resumes.
        work = nullptr;
        QMetaObject::invokeMethod(
            home,
            [home, awaiting] {
                home->deleteLater();
                --readingCount();
                awaiting.resume();
            },
            Qt::QueuedConnection);
    });
}

void HandlerAsync::setScheduler(std::shared_ptr<TimeoutScheduler> s) {
    scheduler() = s ? std::move(s) : TimeoutScheduler::qtTimers();
}
