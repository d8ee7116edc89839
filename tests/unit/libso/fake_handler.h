/*
 * A test double for the library handler that records each call with its arguments. Synchronous
 * calls are answered by a replaceable function and asynchronous ones with generated request
 * identifiers. Flags make the next asynchronous call throw a BridgeError or return an empty
 * identifier, and lastAsyncBody reads back what a test sent.
 */
#pragma once

#include <QJsonDocument>
#include <QList>
#include <QPair>

#include <functional>

#include "libso/bridge_error.h"
#include "libso/handler.h"

// A handler that records every call and answers from the test's table. Asynchronous calls return
// "req-1", "req-2", ... unless the test names the next identifier.
class FakeHandler : public Handler {
public:
    struct Call {
        QString method;
        QString arguments;
        QByteArray bytes;
        // Parses the arguments as JSON; text that is not a JSON object gives an empty object.
        QJsonObject body() const { return QJsonDocument::fromJson(arguments.toUtf8()).object(); }
    };

    // By default every synchronous call succeeds with code 0 and nothing else.
    std::function<QJsonObject(const QString& method, const QString& arguments)> onSync = [](auto&&, auto&&) {
        return QJsonObject{{QStringLiteral("code"), 0}};
    };
    QList<Call> syncCalls;
    QList<Call> asyncCalls;
    QStringList clientMeta;
    QString nextRequestId;
    bool asyncThrows = false;
    bool asyncGivesNoId = false;  // as a library whose call failed at once
    int counter = 0;

    QJsonObject callFunc(const QString& method, const QString& arguments) override {
        syncCalls.append({method, arguments, {}});
        return onSync(method, arguments);
    }
    void setClientMeta(const QString& json) override { clientMeta.append(json); }
    QString callFuncAsync(const QString& method, const QString& arguments) override {
        asyncCalls.append({method, arguments, {}});
        return takeId();
    }
    QString callFuncComplexAsync(const QString& arguments, const QByteArray& bytes) override {
        // Recorded under a fixed method name because this call carries none.
        asyncCalls.append({QStringLiteral("net.startSendAssetImageRawBytes"), arguments, bytes});
        return takeId();
    }
    QCoro::Task<QJsonObject> initPublic() override {
        co_return QJsonObject{{QStringLiteral("type"), QStringLiteral("unix")}};
    }
    QCoro::Task<bool> initLib(QString) override { co_return true; }
    QCoro::Task<RespData<QString>> registerAndInit(QVariantMap) override { co_return RespData<QString>{}; }

    // Finds the body of the last asynchronous call to method.
    QJsonObject lastAsyncBody(const QString& method) const {
        for (auto it = asyncCalls.crbegin(); it != asyncCalls.crend(); ++it) {
            if (it->method == method) {
                return it->body();
            }
        }
        return {};
    }

private:
    QString takeId() {
        // Checked before the counter moves, so a throwing call uses up no number.
        if (asyncThrows) {
            throw BridgeError(QStringLiteral("library gone"));
        }
        ++counter;
        if (asyncGivesNoId) {
            return {};
        }
        // A named identifier is used once and then cleared, but the counter has still advanced:
        // naming x for the first call gives x, then req-2.
        if (!nextRequestId.isEmpty()) {
            return std::exchange(nextRequestId, {});
        }
        return QStringLiteral("req-%1").arg(counter);
    }
};
