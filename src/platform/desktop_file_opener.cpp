#include "platform/desktop_file_opener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <qcoro/qcorofuture.h>

#include "platform/platform_slot.h"
#include "platform/single_answer.h"

CORVANE_PLATFORM_SLOT(FileOpener, DesktopFileOpener)

DesktopFileOpener::DesktopFileOpener(QString program) : _program(std::move(program)) {}

QCoro::Task<bool> DesktopFileOpener::open(QString path) {
    const QString program =
        _program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("xdg-open")) : _program;
    if (program.isEmpty()) {
        co_return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    // The process lives until the opener ends by itself (on a desktop without a session service
    // xdg-open runs the application in the foreground, and ending it early could end the viewer), or
    // until the client quits: the application owns it.
    const SingleAnswer<bool> answer;
    QFuture<bool> taken = answer.future();
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    // One argument, never split or read by a shell; the store's paths are absolute, so none reads as
    // an option.
    process->setArguments({path});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, answer](int code, QProcess::ExitStatus status) {
                         answer(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            answer(false);
            process->deleteLater();
        }
    });
    process->start();
    co_return co_await taken;
}
