#include "services/client_service_host.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <stdexcept>

#include "platform/platform_slot.h"

CORVANE_PLATFORM_SLOT(ServiceHost, ClientServiceHost)

namespace {
CoreReply unavailable() {
    return CoreReply{100000, QStringLiteral("Service unavailable"), QJsonValue()};
}
}  // namespace

std::optional<QJsonValue> ClientServiceHost::accountGet(const QString& /*key*/) {
    return std::nullopt;
}

QCoro::Task<CoreReply> ClientServiceHost::accountSet(QString /*key*/, QJsonValue /*value*/,
                                                     qint64 /*ttlSeconds*/) {
    co_return unavailable();
}

QCoro::Task<CoreReply> ClientServiceHost::accountDel(QString /*key*/) {
    co_return unavailable();
}

std::optional<QJsonValue> ClientServiceHost::publicGet(const QString& /*key*/) {
    return std::nullopt;
}

QCoro::Task<CoreReply> ClientServiceHost::call(QString /*method*/, QString /*body*/,
                                               std::optional<int> /*timeoutSeconds*/) {
    co_return unavailable();
}

QCoro::Task<QString> ClientServiceHost::readSecret(QString /*key*/) {
    throw std::runtime_error("secure key store unavailable");
    co_return QString();
}

QCoro::Task<void> ClientServiceHost::writeSecret(QString /*key*/, QString /*value*/) {
    throw std::runtime_error("secure key store unavailable");
    co_return;
}

QString ClientServiceHost::appVersion() {
    return QCoreApplication::applicationVersion();
}

bool ClientServiceHost::isInBackground() {
    return false;
}

QString ClientServiceHost::cacheDir() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString ClientServiceHost::downloadsDir() {
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString ClientServiceHost::localFilePath(const QString& /*fileId*/) {
    return {};
}

QCoro::Task<void> ClientServiceHost::revealInFileManager(QString /*path*/) {
    co_return;
}

void ClientServiceHost::showError(QWidget* /*context*/, const QString& /*text*/) {}

void ClientServiceHost::showActionSnackBar(QWidget* /*context*/, const QString& /*actionLabel*/,
                                           const QString& /*message*/, std::function<void()> /*action*/) {}
