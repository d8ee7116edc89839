/*
 * Sends every store operation to the core as a method name with a compact JSON argument object.
 * Reads block on handler().callFunc; writes and compaction return HandlerAsync::callStatus tasks.
 */
#include "libso/kv_backend.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include "libso/handler.h"
#include "libso/handler_async.h"
#include "libso/kv_keys.h"

Q_LOGGING_CATEGORY(lcKv, "corvane.kv")

namespace {

QString jsonText(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

}  // namespace

KvBackend::Raw KvBackend::readRaw(const QString& key) const {
    const QJsonObject reply = handler().callFunc(_methods.get, jsonText({{QStringLiteral("key"), key}}));
    // The identity converter keeps the data untouched; typing is left to the caller's converter in
    // KvBackend::lookup.
    const auto resp = RespData<QJsonValue>::fromMap(reply, [](const QJsonValue& v) { return v; });
    if (!resp.ok()) {
        return {};
    }
    // An ok reply without data becomes a null value, which lookup treats as absent.
    return {true, resp.data.value_or(QJsonValue())};
}

void KvBackend::reportMalformed(const QString& key, const char* error) const {
    qCDebug(lcKv).noquote() << "KV Parse Error [key: " + key + "]:" << error;
    if (!KvKey::failsClosed(key)) {
        del(key);  // not awaited; the next write stores a value of the right type
    }
}

QCoro::Task<RespStatus> KvBackend::set(QString key, QJsonValue value, qint64 ttlSeconds) const {
    // ttlSeconds is passed through unchanged; both stores send 0 when there is no time-to-live.
    const QString body = jsonText({{QStringLiteral("key"), key},
                                   {QStringLiteral("value"), value},
                                   {QStringLiteral("ttl_seconds"), ttlSeconds}});
    return HandlerAsync::callStatus(_methods.set, body);
}

QCoro::Task<RespStatus> KvBackend::del(QString key) const {
    return HandlerAsync::callStatus(_methods.del, jsonText({{QStringLiteral("key"), key}}));
}

QCoro::Task<RespStatus> KvBackend::compact() const {
    // Compaction takes no argument object, so an empty string is sent rather than "{}".
    return HandlerAsync::callStatus(_methods.compact, QString());
}
