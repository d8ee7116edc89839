#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <chrono>
#include <functional>

#include <qcoro/qcorotimer.h>
#include <stdexcept>

#include "services/service_host.h"
#include "util/local_paths.h"

// An in-memory host: both stores, scripted core replies, a secure store, and a record of everything
// the services told the user.
class FakeServiceHost : public ServiceHost {
public:
    struct Call {
        QString method;
        QString body;
        std::optional<int> timeout;
        QJsonObject json() const { return QJsonDocument::fromJson(body.toUtf8()).object(); }
    };
    struct Write {
        QString key;
        QJsonValue value;  // undefined for a deletion
        qint64 ttl = 0;
    };
    struct SnackBar {
        QString label;
        QString message;
        std::function<void()> action;
    };

    QHash<QString, QJsonValue> account;
    QHash<QString, QJsonValue> publicStore;
    QList<Write> writes;
    QList<Call> calls;
    // The reply for a method; methods without one answer a timeout.
    QHash<QString, std::function<CoreReply(const Call&)>> replies;
    QHash<QString, QString> secrets;
    bool secretStoreFails = false;
    bool secretDelay = false;
    int secretReads = 0;
    QString version = QStringLiteral("1.2.0");
    bool background = false;
    bool suspendCalls = false;
    QString cache;
    QString downloads;
    // The signed-in account's folder: files lie below it as the core library lays them out.
    QString userBase;
    QStringList errors;
    QList<SnackBar> snackBars;
    QStringList revealed;

    void reply(const QString& method, QJsonValue data, int code = 0, QString message = {}) {
        replies[method] = [=](const Call&) { return CoreReply{code, message, data}; };
        dataTexts.remove(method);
    }
    // A successful reply whose data the core wrote as this JSON text (keys in its order).
    void replyText(const QString& method, const QByteArray& jsonText) {
        const QJsonDocument doc = QJsonDocument::fromJson(jsonText);
        reply(method, doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
        dataTexts.insert(method, QString::fromUtf8(jsonText));
    }
    // The data texts callKeepingText answers with, by method.
    QHash<QString, QString> dataTexts;
    QList<Call> callsOf(const QString& method) const {
        QList<Call> out;
        for (const Call& c : calls) {
            if (c.method == method) {
                out.append(c);
            }
        }
        return out;
    }

    // Keys whose account read fails: answered as the client's host answers a failed read.
    QStringList failingReads;

    std::optional<QJsonValue> accountGet(const QString& key) override {
        if (failingReads.contains(key)) {
            return QJsonValue(QJsonValue::Undefined);
        }
        return stored(account, key);
    }
    // Keys whose account writes and deletions the store refuses, changing nothing.
    QStringList failingWrites;

    QCoro::Task<CoreReply> accountSet(QString key, QJsonValue value, qint64 ttlSeconds) override {
        if (failingWrites.contains(key)) {
            co_return CoreReply{1, QStringLiteral("database is locked"), QJsonValue()};
        }
        account.insert(key, value);
        writes.append({key, value, ttlSeconds});
        co_return CoreReply{};
    }
    QCoro::Task<CoreReply> accountDel(QString key) override {
        if (failingWrites.contains(key)) {
            co_return CoreReply{1, QStringLiteral("database is locked"), QJsonValue()};
        }
        account.remove(key);
        writes.append({key, QJsonValue(QJsonValue::Undefined), 0});
        co_return CoreReply{};
    }
    std::optional<QJsonValue> publicGet(const QString& key) override { return stored(publicStore, key); }
    QCoro::Task<CoreReply> call(QString method, QString body, std::optional<int> timeout) override {
        calls.append({method, body, timeout});
        if (suspendCalls) {
            // Answers in a later turn of the event loop, as the real bridge does.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        const auto it = replies.find(method);
        if (it == replies.end()) {
            co_return CoreReply{100000, QStringLiteral("Service timeout"), QJsonValue()};
        }
        co_return it.value()(calls.last());
    }
    QCoro::Task<CoreTextReply> callKeepingText(QString method, QString body,
                                               std::optional<int> timeout) override {
        CoreReply r = co_await call(method, std::move(body), timeout);
        const QString text = r.ok() ? dataTexts.value(method) : QString();
        co_return CoreTextReply{std::move(r), text};
    }
    QCoro::Task<QString> readSecret(QString key) override {
        ++secretReads;
        if (secretDelay) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        if (secretStoreFails) {
            throw std::runtime_error("store locked");
        }
        co_return secrets.value(key);
    }
    QCoro::Task<void> writeSecret(QString key, QString value) override {
        if (secretStoreFails) {
            throw std::runtime_error("store locked");
        }
        secrets.insert(key, value);
        co_return;
    }
    QCoro::Task<void> removeSecret(QString key) override {
        if (secretStoreFails) {
            throw std::runtime_error("store locked");
        }
        secrets.remove(key);
        co_return;
    }
    QString appVersion() override { return version; }
    bool isInBackground() override { return background; }
    QString cacheDir() override { return cache; }
    QString downloadsDir() override { return downloads; }
    QString localFilePath(const QString& fileId) override { return localFilePathUnder(userBase, fileId); }
    // Stores `bytes` as the core library stores a message's file: at the id's path followed by the
    // message's extension (nothing added for an empty one). The path written, or "" for an unsafe id.
    QString storeFile(const QString& fileId, const QString& extension, const QByteArray& bytes) {
        const QString path = assetPathWithExtension(localFilePath(fileId), extension);
        if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path())) {
            return {};
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            return {};
        }
        f.write(bytes);
        return path;
    }
    // What the desktop answers: false as when no file manager and no opener took it.
    bool revealSucceeds = true;
    QCoro::Task<bool> revealInFileManager(QString path) override {
        revealed.append(path);
        co_return revealSucceeds;
    }
    void showError(QWidget* /*context*/, const QString& text) override { errors.append(text); }
    void showActionSnackBar(QWidget* /*context*/, const QString& label, const QString& message,
                            std::function<void()> action) override {
        snackBars.append({label, message, std::move(action)});
    }

private:
    static std::optional<QJsonValue> stored(const QHash<QString, QJsonValue>& store, const QString& key) {
        const auto it = store.find(key);
        if (it == store.end() || it->isNull() || it->isUndefined()) {
            return std::nullopt;
        }
        return *it;
    }
};

// Installs a fresh fake host for one test and removes it afterwards.
class WithFakeHost : public ::testing::Test {
protected:
    FakeServiceHost* host = nullptr;
    void SetUp() override {
        auto fake = std::make_unique<FakeServiceHost>();
        host = fake.get();
        ServiceHost::setInstance(std::move(fake));
    }
    void TearDown() override { ServiceHost::setInstance(nullptr); }
};
