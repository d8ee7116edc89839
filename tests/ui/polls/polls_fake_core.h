#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

#include "fake_handler.h"
#include "libso/handler_async.h"

// A stand-in core library for the poll screens: each asynchronous method answers from a table (code 0
// with no data when the table has no entry), in a later turn of the event loop as from the socket.
// A test may hold a method's replies and release them when it wants.
class PollsFakeCore : public FakeHandler {
public:
    using Answer = std::function<QJsonObject(const QJsonObject& body)>;
    QHash<QString, Answer> answers;
    QSet<QString> held;
    struct Pending {
        QString id;
        QString method;
        QJsonObject result;
    };
    QList<Pending> pending;

    static QJsonObject ok(const QJsonValue& data = QJsonValue::Null) {
        return {{"code", 0}, {"message", ""}, {"data", data}};
    }
    static QJsonObject refused(const QString& message, int code = 1) {
        return {{"code", code}, {"message", message}, {"data", QJsonValue::Null}};
    }

    QString callFuncAsync(const QString& method, const QString& arguments) override {
        const QString id = FakeHandler::callFuncAsync(method, arguments);
        const QJsonObject body = QJsonDocument::fromJson(arguments.toUtf8()).object();
        const QJsonObject result = answers.contains(method) ? answers[method](body) : ok();
        if (held.contains(method)) {
            pending.append({id, method, result});
            return id;
        }
        QTimer::singleShot(0, [id, method, result] {
            HandlerAsync::handleResponse({{"request_id", id}, {"service_name", method}, {"result", result}});
        });
        return id;
    }
    void release(int index = 0) {
        const Pending p = pending.takeAt(index);
        HandlerAsync::handleResponse(
            {{"request_id", p.id}, {"service_name", p.method}, {"result", p.result}});
    }
    QList<Call> calls(const QString& method) const {
        QList<Call> out;
        for (const Call& c : asyncCalls) {
            if (c.method == method) {
                out.append(c);
            }
        }
        return out;
    }

    static std::shared_ptr<PollsFakeCore> install() {
        auto core = std::make_shared<PollsFakeCore>();
        installHandler(core);
        return core;
    }
};

// A poll's JSON as the core library writes it.
inline QJsonObject pollJson(const QStringList& options, const QJsonObject& counts = {}, qint64 total = 0,
                            const QJsonArray& mine = {}, const QString& status = {}, qint64 closeTime = 0,
                            const QString& mode = QStringLiteral("public")) {
    return {{"title", "Where do we eat?"},
            {"description", "Friday lunch, team of eight"},
            {"options", QJsonArray::fromStringList(options)},
            {"mode", mode},
            {"multi_select", 0},
            {"close_time", closeTime},
            {"vote_counts", counts},
            {"my_votes", mine},
            {"total_votes", total},
            {"status", status},
            {"creator_id", "u-owner"}};
}
