#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "libso/handler.h"
#include "libso/handler_async.h"
#include "libso/json_readers.h"
#include "libso/resp_data.h"

// The building blocks of the method catalogue: bodies as JSON text and the three call styles.
namespace CoreApi::detail {

QString json(const QJsonObject& body);
QString jsonList(const QJsonArray& body);
inline QJsonArray list(const QStringList& items) {
    return QJsonArray::fromStringList(items);
}

// Synchronous: the reply read with the parser (BridgeError when it cannot be read).
template <typename T>
RespData<T> sync(const QString& method, const QString& arguments,
                 const typename RespData<T>::Parser& parser) {
    return handler().callTyped<T>(method, arguments, parser);
}
inline RespStatus syncStatus(const QString& method, const QString& arguments) {
    return respStatusFromMap(handler().callFunc(method, arguments));
}

// Asynchronous: never throws for the call itself; a parser error reaches the caller.
template <typename T>
QCoro::Task<RespData<T>> async(QString method, QString arguments, typename RespData<T>::Parser parser,
                               std::optional<int> timeoutSeconds = std::nullopt) {
    return HandlerAsync::callTyped<T>(std::move(method), std::move(arguments), std::move(parser),
                                      timeoutSeconds);
}
// For replies of thousands of records: read on a worker thread (see HandlerAsync::callTypedOffThread).
template <typename T>
QCoro::Task<RespData<T>> asyncOffThread(QString method, QString arguments,
                                        typename RespData<T>::Parser parser,
                                        std::optional<int> timeoutSeconds = std::nullopt) {
    return HandlerAsync::callTypedOffThread<T>(std::move(method), std::move(arguments), std::move(parser),
                                               timeoutSeconds);
}
inline QCoro::Task<RespStatus> asyncStatus(QString method, QString arguments,
                                           std::optional<int> timeoutSeconds = std::nullopt) {
    return HandlerAsync::callStatus(std::move(method), std::move(arguments), timeoutSeconds);
}

// A list reply, each element kept as the JSON object the record reader takes.
QJsonArray objectList(const QJsonValue& v);
// An object whose null reads as empty.
QJsonObject objectOrEmpty(const QJsonValue& v);

// Readers of records: the value must be an object (or a list, or a map of objects).
template <typename R>
R record(const QJsonValue& v) {
    return R::fromJson(JsonRead::object(v));
}
template <typename R>
QList<R> records(const QJsonValue& v) {
    const QJsonArray items = JsonRead::array(v);
    QList<R> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        out.append(R::fromJson(JsonRead::object(item)));
    }
    return out;
}
template <typename R>
QHash<QString, R> recordMap(const QJsonValue& v) {
    const QJsonObject map = JsonRead::object(v);
    QHash<QString, R> out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        out.insert(it.key(), R::fromJson(JsonRead::object(it.value())));
    }
    return out;
}
template <typename R>
QJsonArray toJsonList(const QList<R>& items) {
    QJsonArray out;
    for (const auto& item : items) {
        out.append(item.toJson());
    }
    return out;
}

inline const RespData<QJsonArray>::Parser kObjects = &objectList;
inline const RespData<QJsonObject>::Parser kObject = &JsonRead::object;
inline const RespData<QString>::Parser kText = &JsonRead::text;
inline const RespData<qint64>::Parser kInt = &JsonRead::integer;
inline const RespData<QJsonValue>::Parser kAny = &JsonRead::any;

}  // namespace CoreApi::detail
