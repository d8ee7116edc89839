/*
 * Declares the client's ServiceHost: each member overrides a base-class virtual, so callers such
 * as file_service.cpp reach it through ServiceHost::instance(). Store reads return at once as
 * optional values, while writes, core calls and secure-store work are coroutines to be awaited.
 */
#pragma once

#include "services/service_host.h"

// The services' host in the running client: the bridge's stores and calls, the client's global values,
// its file places and its toasts.
class ClientServiceHost : public ServiceHost {
public:
    std::optional<QJsonValue> accountGet(const QString& key) override;
    QCoro::Task<CoreReply> accountSet(QString key, QJsonValue value, qint64 ttlSeconds) override;
    QCoro::Task<CoreReply> accountDel(QString key) override;
    std::optional<QJsonValue> publicGet(const QString& key) override;
    QCoro::Task<CoreReply> call(QString method, QString body, std::optional<int> timeoutSeconds) override;
    QCoro::Task<CoreTextReply> callKeepingText(QString method, QString body,
                                               std::optional<int> timeoutSeconds) override;
    QCoro::Task<QString> readSecret(QString key) override;
    QCoro::Task<void> writeSecret(QString key, QString value) override;
    QCoro::Task<void> removeSecret(QString key) override;
    QString appVersion() override;
    bool isInBackground() override;
    QString cacheDir() override;
    QString downloadsDir() override;
    QString localFilePath(const QString& fileId) override;
    QCoro::Task<bool> revealInFileManager(QString path) override;
    // file_service.cpp calls this only while its QPointer still holds the widget, so an error
    // toast never goes to a destroyed screen.
    void showError(QWidget* context, const QString& text) override;
    void showActionSnackBar(QWidget* context, const QString& actionLabel, const QString& message,
                            std::function<void()> action) override;
};
