#pragma once

#include <QJsonValue>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

// A reply of the core library: code 0 is success; data is null when the reply carries none.
struct CoreReply {
    int code = 0;
    QString message;
    QJsonValue data;
    // False when the request never reached the core library (the call could not be made); a
    // time-out or a refusal came after the library took it, and the library answers for what follows.
    bool reachedCore = true;

    bool ok() const { return code == 0; }
};

// A reply with its data as JSON text, its keys in the order the core wrote them (QJsonObject sorts
// them); the text is empty when there was none.
struct CoreTextReply {
    CoreReply reply;
    QString dataText;
};

// Everything the application services take from the rest of the client: the core library's stores and
// calls, a few process-wide values, file places and the ways of telling the user. One seam, so each
// service is tested against one fake and wired to the client in one place.
class ServiceHost {
public:
    virtual ~ServiceHost() = default;

    // Account store. The value as stored; none when absent or null. A read that failed answers an
    // undefined value (present, of no type), never "absent": a failed read of "pinHash" must not
    // read as "no PIN".
    virtual std::optional<QJsonValue> accountGet(const QString& key) = 0;
    // Completes when the store has answered; ttlSeconds 0 never expires.
    virtual QCoro::Task<CoreReply> accountSet(QString key, QJsonValue value, qint64 ttlSeconds = 0) = 0;
    virtual QCoro::Task<CoreReply> accountDel(QString key) = 0;
    // Public store, usable before sign-in.
    virtual std::optional<QJsonValue> publicGet(const QString& key) = 0;

    // An asynchronous core call; never throws. Without a time-out the bridge's default applies.
    virtual QCoro::Task<CoreReply> call(QString method, QString body,
                                        std::optional<int> timeoutSeconds = std::nullopt) = 0;
    // call() that also hands back the reply's data as the core wrote it.
    virtual QCoro::Task<CoreTextReply> callKeepingText(QString method, QString body,
                                                       std::optional<int> timeoutSeconds = std::nullopt) = 0;

    // The secure key store, where the account identity lives too. Reading an absent entry gives the
    // empty text; a failing store throws.
    virtual QCoro::Task<QString> readSecret(QString key) = 0;
    virtual QCoro::Task<void> writeSecret(QString key, QString value) = 0;
    // Removing an absent entry is no error.
    virtual QCoro::Task<void> removeSecret(QString key) = 0;

    virtual QString appVersion() = 0;
    virtual bool isInBackground() = 0;
    virtual QString cacheDir() = 0;
    // Empty when the platform has none.
    virtual QString downloadsDir() = 0;
    // Where the core library keeps the file of a file id; empty before sign-in.
    virtual QString localFilePath(const QString& fileId) = 0;
    // False when nothing on the desktop could show it.
    virtual QCoro::Task<bool> revealInFileManager(QString path) = 0;

    virtual void showError(QWidget* context, const QString& text) = 0;
    virtual void showActionSnackBar(QWidget* context, const QString& actionLabel, const QString& message,
                                    std::function<void()> action) = 0;

    static ServiceHost& instance();
    static void setInstance(std::unique_ptr<ServiceHost> host);
};
