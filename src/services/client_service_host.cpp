/*
 * Implements the client's service host. Key-value reads and writes go to the account and public
 * stores, and core calls go through HandlerAsync and come back as CoreReply. Secrets go to the
 * platform's secure key store, and the rest answers from application globals, standard paths and
 * the UI helpers. Unparsable replies become the client failure code rather than exceptions, while
 * each secret method throws SecureStoreError when no store is installed.
 */
#include "services/client_service_host.h"

#include <QStandardPaths>
#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>

#include "common/global.h"
#include "libso/handler_async.h"
#include "libso/kvstore.h"
#include "libso/kvstore_public.h"
#include "platform/platform_services.h"
#include "platform/platform_slot.h"
#include "util/local_paths.h"
#include "util/reveal_file.h"
#include "util/toast.h"

CORVANE_PLATFORM_SLOT(ServiceHost, ClientServiceHost)

namespace {

// An identity converter, so the stores and the reply parser hand back the raw JSON value.
QJsonValue asIs(const QJsonValue& v) {
    return v;
}

CoreReply fromStatus(const RespStatus& s) {
    return CoreReply{s.code, s.message, QJsonValue()};
}

CoreReply coreReplyOf(const QJsonObject& reply, const QString& method) {
    // A reply that does not parse becomes a client failure naming the method, so callers see a
    // code instead of an exception.
    try {
        const RespData<QJsonValue> r = RespData<QJsonValue>::fromMap(reply, asIs);
        return CoreReply{r.code, r.message, r.data.value_or(QJsonValue()), HandlerAsync::reachedCore(reply)};
    } catch (const std::exception&) {
        return CoreReply{HandlerAsync::kClientFailureCode,
                         QStringLiteral("Invalid response format: ") + method, QJsonValue()};
    }
}

// The "data" of an apiResponse payload's result, written again with its keys in their order; empty
// when the text holds none.
QString dataTextOf(const QString& payloadText) {
    // Parsed without exceptions: bad text gives a discarded value, which is not an object, so the
    // function returns empty.
    const auto payload = nlohmann::ordered_json::parse(payloadText.toStdString(), nullptr, false);
    if (!payload.is_object() || !payload.contains("result") || !payload["result"].is_object() ||
        !payload["result"].contains("data")) {
        return {};
    }
    // ordered_json keeps the keys in the order they arrived. dump(-1) writes compact text and
    // replaces invalid UTF-8 instead of throwing.
    return QString::fromStdString(
        payload["result"]["data"].dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

SecureKeyStore& secureStore() {
    const auto& store = PlatformServices::current().secureKeyStore;
    if (!store) {
        throw SecureStoreError("no secure key store installed");
    }
    return *store;
}

}  // namespace

std::optional<QJsonValue> ClientServiceHost::accountGet(const QString& key) {
    // The raw value, so that callers can tell a value of the wrong type from a missing one.
    const KvLookup<QJsonValue> found = KVStore::lookup<QJsonValue>(key, asIs);
    if (found.status == KvLookup<QJsonValue>::Status::failed) {
        // Present, of no type: every caller that checks the type it expects fails closed.
        return QJsonValue(QJsonValue::Undefined);
    }
    return found.value;
}

QCoro::Task<CoreReply> ClientServiceHost::accountSet(QString key, QJsonValue value, qint64 ttlSeconds) {
    std::optional<std::chrono::milliseconds> ttl;
    // Zero or a negative value passes no ttl at all; 90 becomes 90 000 ms.
    if (ttlSeconds > 0) {
        ttl = std::chrono::seconds(ttlSeconds);
    }
    const RespStatus s = co_await KVStore::set(std::move(key), std::move(value), ttl);
    co_return fromStatus(s);
}

QCoro::Task<CoreReply> ClientServiceHost::accountDel(QString key) {
    const RespStatus s = co_await KVStore::del(std::move(key));
    co_return fromStatus(s);
}

std::optional<QJsonValue> ClientServiceHost::publicGet(const QString& key) {
    return KVStorePublic::get<QJsonValue>(key, asIs);
}

QCoro::Task<CoreReply> ClientServiceHost::call(QString method, QString body,
                                               std::optional<int> timeoutSeconds) {
    const QJsonObject reply = co_await HandlerAsync::call(method, std::move(body), timeoutSeconds);
    co_return coreReplyOf(reply, method);
}

QCoro::Task<CoreTextReply> ClientServiceHost::callKeepingText(QString method, QString body,
                                                              std::optional<int> timeoutSeconds) {
    const HandlerAsync::TextReply r =
        co_await HandlerAsync::callKeepingText(method, std::move(body), timeoutSeconds);
    CoreTextReply out{coreReplyOf(r.reply, method), QString()};
    // The data text is extracted only from a successful reply that has a payload; otherwise it
    // stays empty.
    if (out.reply.ok() && !r.payloadText.isEmpty()) {
        out.dataText = dataTextOf(r.payloadText);
    }
    co_return out;
}

QCoro::Task<QString> ClientServiceHost::readSecret(QString key) {
    const std::optional<QString> value = co_await secureStore().read(std::move(key));
    // A missing secret reads as an empty string.
    co_return value.value_or(QString());
}

QCoro::Task<void> ClientServiceHost::writeSecret(QString key, QString value) {
    co_await secureStore().write(std::move(key), std::move(value));
}

QCoro::Task<void> ClientServiceHost::removeSecret(QString key) {
    co_await secureStore().remove(std::move(key));
}

QString ClientServiceHost::appVersion() {
    return Global::appVersion;
}

bool ClientServiceHost::isInBackground() {
    return Global::isInBackground;
}

QString ClientServiceHost::cacheDir() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString ClientServiceHost::downloadsDir() {
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString ClientServiceHost::localFilePath(const QString& fileId) {
    return ::localFilePath(fileId);
}

QCoro::Task<bool> ClientServiceHost::revealInFileManager(QString path) {
    co_return co_await revealInFinder(std::move(path));
}

void ClientServiceHost::showError(QWidget* context, const QString& text) {
    ::showError(context, text);
}

void ClientServiceHost::showActionSnackBar(QWidget* context, const QString& actionLabel,
                                           const QString& message, std::function<void()> action) {
    ::showActionSnackBar(context, actionLabel, message, std::move(action));
}
