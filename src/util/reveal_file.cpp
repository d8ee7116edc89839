/*
 * Asks the desktop to show a file selected and reports whether anything took the request.
 * revealInFinder defers to an answer installed through setRevealAnswer; otherwise on macOS it runs
 * open -R and checks the exit, and elsewhere it calls the file manager over the session bus,
 * opening the containing folder when there is no bus or the reply is an error. revealInFinderOrSay
 * awaits it and, on failure, shows the prepared text over whichever widget still exists.
 */
#include "util/reveal_file.h"

#include "l10n/current_localizations.h"
#include "platform/process_awaits.h"
#include "util/toast.h"

#include <qcoro/qcorodbuspendingcall.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

Q_LOGGING_CATEGORY(lcReveal, "corvane.reveal")

namespace {
constexpr int kDBusTimeoutMs = 5000;

RevealAnswer& installedAnswer() {
    // Empty until a test installs one, and shared by every call in the process.
    static RevealAnswer answer;
    return answer;
}
}  // namespace

void setRevealAnswer(RevealAnswer answer) {
    installedAnswer() = std::move(answer);
}

QUrl revealUri(const QString& path) {
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

QUrl revealFallbackFolder(const QString& path) {
    return QUrl::fromLocalFile(QFileInfo(path).absolutePath());
}

QString revealFailedText(const QString& path) {
    return l10n().revealNoFileManager(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
}

QCoro::Task<bool> revealInFinder(QString path) {
    if (path.isEmpty()) {
        co_return false;
    }
    // The function is copied into the coroutine frame, so replacing it while this call is awaited
    // leaves the run intact; an empty one falls through to the desktop.
    if (const RevealAnswer answer = installedAnswer()) {
        co_return co_await answer(std::move(path));
    }
#ifdef Q_OS_MACOS
    QProcess process;
    process.start(QStringLiteral("open"), {QStringLiteral("-R"), path});
    co_await ProcessAwaits::finished(process);
    co_return process.exitStatus() == QProcess::NormalExit&& process.exitCode() == 0;
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // ShowItems takes a list of URIs and a startup id, here left empty.
        call << QStringList{revealUri(path).toString(QUrl::FullyEncoded)} << QString();
        const QDBusMessage reply = co_await bus.asyncCall(call, kDBusTimeoutMs);
        if (reply.type() != QDBusMessage::ErrorMessage) {
            co_return true;
        }
        qCDebug(lcReveal) << "file manager did not answer:" << reply.errorName();
    }
    co_return QDesktopServices::openUrl(revealFallbackFolder(path));
#endif
}

QCoro::Task<> revealInFinderOrSay(QPointer<QWidget> context, QString path, QPointer<QWidget> fallback) {
    // Built before the path is moved into the call below.
    const QString told = revealFailedText(path);
    const bool shown = co_await revealInFinder(std::move(path));
    // Chosen after the await, since the context widget may have been destroyed meanwhile.
    QWidget* where = context ? context.data() : fallback.data();
    if (!shown && where != nullptr) {
        showError(where, told);
    }
}
