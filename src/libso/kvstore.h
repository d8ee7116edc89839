#pragma once

#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <optional>

#include "libso/kv_backend.h"

// The account's key-value store, kept by the core library. Reads are synchronous, writes asynchronous.
class KVStore {
public:
    template <typename T>
    static std::optional<T> get(const QString& key, const std::function<T(const QJsonValue&)>& converter) {
        return backend().get<T>(key, converter);
    }
    template <typename T>
    static KvLookup<T> lookup(const QString& key, const std::function<T(const QJsonValue&)>& converter) {
        return backend().lookup<T>(key, converter);
    }
    // One call for many keys; only the keys that exist are in the map.
    static QJsonObject getBatch(const QStringList& keys);
    // Every entry whose key starts with `prefix`, by key; nothing when the core refused the read.
    static std::optional<QJsonObject> getByPrefix(const QString& prefix);
    // Without a time-to-live the entry never expires; fractions of a second are dropped.
    static QCoro::Task<RespStatus> set(QString key, QJsonValue value,
                                       std::optional<std::chrono::milliseconds> ttl = std::nullopt);
    static QCoro::Task<RespStatus> del(QString key);
    static QCoro::Task<RespStatus> compact();

private:
    static const KvBackend& backend();
};
