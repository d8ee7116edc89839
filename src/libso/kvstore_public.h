#pragma once

#include "libso/kv_backend.h"

// The public key-value store, usable before sign-in and shared by every account. Entries never expire.
class KVStorePublic {
public:
    template <typename T>
    static std::optional<T> get(const QString& key, const std::function<T(const QJsonValue&)>& converter) {
        return backend().get<T>(key, converter);
    }
    static QCoro::Task<RespStatus> set(QString key, QJsonValue value);
    static QCoro::Task<RespStatus> del(QString key);
    static QCoro::Task<RespStatus> compact();

private:
    static const KvBackend& backend();
};
