#include "util/reveal_file.h"

#include "platform/process_awaits.h"

#include <qcoro/qcorodbuspendingcall.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

Q_LOGGING_CATEGORY(lcReveal, "corvane.reveal")

namespace {
constexpr int kDBusTimeoutMs = 5000;
}  // namespace

QUrl revealUri(const QString& path) {
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

QUrl revealFallbackFolder(const QString& path) {
    return QUrl::fromLocalFile(QFileInfo(path).absolutePath());
}

QCoro::Task<> revealInFinder(QString path) {
    if (path.isEmpty()) {
        co_return;
    }
#ifdef Q_OS_MACOS
    QProcess process;
    process.start(QStringLiteral("open"), {QStringLiteral("-R"), path});
    co_await ProcessAwaits::finished(process);
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{revealUri(path).toString(QUrl::FullyEncoded)} << QString();
        const QDBusMessage reply = co_await bus.asyncCall(call, kDBusTimeoutMs);
        if (reply.type() != QDBusMessage::ErrorMessage) {
            co_return;
        }
        qCDebug(lcReveal) << "file manager did not answer:" << reply.errorName();
    }
    QDesktopServices::openUrl(revealFallbackFolder(path));
#endif
}
