/*
 * Binds the account store's kv.* method names to one static KvBackend and forwards single-key
 * reads and writes to it. Batch and prefix reads call the core directly and interpret the reply
 * here.
 */
#include "libso/kvstore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "libso/handler.h"

const KvBackend& KVStore::backend() {
    static const KvBackend b({QStringLiteral("kv.get"), QStringLiteral("kv.set"), QStringLiteral("kv.del"),
                              QStringLiteral("kv.compact")});
    return b;
}

QJsonObject KVStore::getBatch(const QStringList& keys) {
    if (keys.isEmpty()) {
        return {};
    }
    const QJsonObject body{{QStringLiteral("keys"), QJsonArray::fromStringList(keys)}};
    const QJsonObject reply = handler().callFunc(
        QStringLiteral("kv.getBatch"), QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
    const QJsonValue data = reply.value(QLatin1String("data"));
    // No check of the reply's code: missing or null data simply gives an empty map.
    if (data.isUndefined() || data.isNull()) {
        return {};
    }
    if (!data.isObject()) {
        throw BridgeError(QStringLiteral("kv.getBatch data is not an object"));
    }
    return data.toObject();
}

std::optional<QJsonObject> KVStore::getByPrefix(const QString& prefix) {
    const QJsonObject body{{QStringLiteral("prefix"), prefix}};
    const QJsonObject reply =
        handler().callFunc(QStringLiteral("kv.getByPrefix"),
                           QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
    const QJsonValue data = reply.value(QLatin1String("data"));
    // Stricter than getBatch: a missing code reads as -1 and fails, and bad data gives nullopt
    // instead of throwing.
    if (reply.value(QLatin1String("code")).toInt(-1) != 0 || !data.isObject()) {
        return std::nullopt;
    }
    return data.toObject();
}

QCoro::Task<RespStatus> KVStore::set(QString key, QJsonValue value,
                                     std::optional<std::chrono::milliseconds> ttl) {
    // The cast truncates, e.g. 1500 ms becomes 1 s. A time-to-live under a second, e.g. 999 ms,
    // becomes 0, the same value sent when there is none.
    const qint64 seconds = ttl ? std::chrono::duration_cast<std::chrono::seconds>(*ttl).count() : 0;
    return backend().set(std::move(key), std::move(value), seconds);
}

QCoro::Task<RespStatus> KVStore::del(QString key) {
    return backend().del(std::move(key));
}

QCoro::Task<RespStatus> KVStore::compact() {
    return backend().compact();
}
