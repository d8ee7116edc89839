/*
 * KvBackend holds the four core method names of one store and turns raw replies into typed results
 * through a converter supplied by the caller. lookup is the single read path; get keeps only its
 * value. KVStore and KVStorePublic each bind one static instance with their own names.
 */
#pragma once

#include <QJsonValue>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

#include "libso/kv_lookup.h"
#include "libso/resp_data.h"

// What the account and the public store share: the same operations under different method names.
class KvBackend {
public:
    struct Methods {
        QString get;
        QString set;
        QString del;
        QString compact;
    };

    explicit KvBackend(Methods methods) : _methods(std::move(methods)) {}

    template <typename T>
    KvLookup<T> lookup(const QString& key, const std::function<T(const QJsonValue&)>& converter) const {
        KvLookup<T> result;
        const auto raw = readRaw(key);
        if (!raw.ok) {
            result.status = KvLookup<T>::Status::failed;
            return result;
        }
        // The outcomes in order: failed when the call was not ok, absent for a missing or null
        // value, present when the converter returns, and malformed when it throws a
        // std::exception. Any other exception type propagates.
        if (raw.value.isUndefined() || raw.value.isNull()) {
            return result;
        }
        try {
            result.value = converter(raw.value);
            result.status = KvLookup<T>::Status::present;
        } catch (const std::exception& e) {
            reportMalformed(key, e.what());
            result.status = KvLookup<T>::Status::malformed;
        }
        return result;
    }

    template <typename T>
    std::optional<T> get(const QString& key, const std::function<T(const QJsonValue&)>& converter) const {
        // Drops the status, so absent, malformed and failed all become nullopt.
        return lookup<T>(key, converter).value;
    }

    QCoro::Task<RespStatus> set(QString key, QJsonValue value, qint64 ttlSeconds) const;
    QCoro::Task<RespStatus> del(QString key) const;
    QCoro::Task<RespStatus> compact() const;

private:
    struct Raw {
        // Defaults to false, so readRaw's empty return means the call failed.
        bool ok = false;
        QJsonValue value;
    };
    Raw readRaw(const QString& key) const;
    // Logs and, unless the key guards the lock, deletes the value in the background.
    void reportMalformed(const QString& key, const char* error) const;

    Methods _methods;
};
