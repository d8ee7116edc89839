#include "platform/keychain_secure_key_store.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename JobT>
std::unique_ptr<JobT, JobDeleter> makeJob(const QString& service, const QString& key) {
    std::unique_ptr<JobT, JobDeleter> job(new JobT(service));
    job->setAutoDelete(false);
    // A secret must never land in a plain settings file because the keyring is missing.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> runJob(QKeychain::Job* job) {
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const char* what, const QKeychain::Job& job) {
    throw SecureStoreError(std::string(what) + ": " + job.errorString().toStdString());
}

using Attributes = QMap<QString, QString>;

// "Not found" from QtKeychain is also what a locked collection or a Secret Service that does not answer
// look like. The store's own search tells them apart: it answers which matching items are unlocked and
// which are locked, and fails when no service is there. Only an answer of neither means absent.
QCoro::Task<> confirmAbsent(QString service, QString key) {
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    Q_UNUSED(registered);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        throw SecureStoreError("Secure store unreachable: no session bus");
    }
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // The attributes QtKeychain files its entries under.
    search << QVariant::fromValue(
        Attributes{{QStringLiteral("user"), key}, {QStringLiteral("server"), service}});
    QDBusPendingCall pending = bus.asyncCall(search, 10'000);
    co_await pending;
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = pending;
    if (reply.isError()) {
        throw SecureStoreError("Secure store unreachable: " + reply.error().name().toStdString());
    }
    if (!reply.argumentAt<1>().isEmpty()) {
        throw SecureStoreError("Secure store locked");
    }
    if (!reply.argumentAt<0>().isEmpty()) {
        throw SecureStoreError("Secure store read failed: the entry exists but could not be read");
    }
}

}  // namespace

KeychainSecureKeyStore::KeychainSecureKeyStore(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureKeyStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(_service, key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound) {
        // Reading "absent" as absent when it is not would open registration over an existing account.
        co_await confirmAbsent(_service, key);
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        fail("Secure store read failed", *job);
    }
    co_return job->textData();
}

QCoro::Task<> KeychainSecureKeyStore::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(_service, key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError) {
        fail("Secure store write failed", *job);
    }
}

QCoro::Task<> KeychainSecureKeyStore::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(_service, key);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        fail("Secure store delete failed", *job);
    }
}
