#pragma once

#include <QHash>
#include <QJsonObject>
#include <QPair>
#include <QTimer>

#include "fake_handler.h"
#include "libso/handler_async.h"

// A fake handler that answers every asynchronous call in a later turn of the loop, as the core library
// would: code 0, unless the test told a method to refuse with a code and message or gave it a reply.
class AnsweringFakeHandler : public FakeHandler {
public:
    QHash<QString, QPair<int, QString>> refusals;  // method -> code, message
    QHash<QString, QJsonObject> replies;           // method -> the whole result

    QString callFuncAsync(const QString& method, const QString& arguments) override {
        const QString id = FakeHandler::callFuncAsync(method, arguments);
        const auto refusal = refusals.value(method, {0, QString()});
        const QJsonObject result =
            replies.value(method, QJsonObject{{"code", refusal.first}, {"message", refusal.second}});
        QTimer::singleShot(0, [id, method, result] {
            HandlerAsync::handleResponse({{"request_id", id}, {"service_name", method}, {"result", result}});
        });
        return id;
    }
    int asyncCount(const QString& method) const {
        int n = 0;
        for (const Call& c : asyncCalls) {
            n += c.method == method ? 1 : 0;
        }
        return n;
    }
};
