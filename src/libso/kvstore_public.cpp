/*
 * Binds the public store's public.kv.* method names to one static KvBackend and forwards writes to
 * it, always with a time-to-live of 0.
 */
#include "libso/kvstore_public.h"

const KvBackend& KVStorePublic::backend() {
    static const KvBackend b({QStringLiteral("public.kv.get"), QStringLiteral("public.kv.set"),
                              QStringLiteral("public.kv.del"), QStringLiteral("public.kv.compact")});
    return b;
}

QCoro::Task<RespStatus> KVStorePublic::set(QString key, QJsonValue value) {
    return backend().set(std::move(key), std::move(value), 0);
}

QCoro::Task<RespStatus> KVStorePublic::del(QString key) {
    return backend().del(std::move(key));
}

QCoro::Task<RespStatus> KVStorePublic::compact() {
    return backend().compact();
}
