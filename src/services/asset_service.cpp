#include "services/asset_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "services/detached.h"
#include "services/download_target.h"
#include "services/service_host.h"
#include "services/service_texts.h"
#include "util/local_paths.h"

Q_LOGGING_CATEGORY(lcAssets, "corvane.assets")

namespace {

// `window` says it when `context` is gone by the time the bar's action is tapped.
QCoro::Task<void> revealOrSay(QPointer<QWidget> context, QString path, QPointer<QWidget> window) {
    const QString told = ServiceTexts::revealFailed(path);
    const bool shown = co_await ServiceHost::instance().revealInFileManager(std::move(path));
    QWidget* where = context ? context.data() : window.data();
    if (!shown && where != nullptr) {
        ServiceHost::instance().showError(where, told);
    }
}

}  // namespace

QCoro::Task<void> AssetService::saveToDownloads(QWidget* context, QString /*contentType*/,
                                                QString fileExtension, QString fileId,
                                                std::optional<QString> fileName) {
    QPointer<QWidget> guard(context);
    ServiceHost& host = ServiceHost::instance();
    const QString bare = host.localFilePath(fileId);
    if (bare.isEmpty()) {
        host.showError(guard, ServiceTexts::fileNotYetDownloaded());
        co_return;
    }
    // Futures are made before they are awaited: GCC 12 destroys a lambda's captures twice when the
    // lambda is a temporary inside a co_await expression.
    QFuture<QString> probe =
        QtConcurrent::run([bare, fileExtension] { return existingAssetFile(bare, fileExtension); });
    const QString source = co_await probe;
    if (source.isEmpty()) {
        if (guard) {
            ServiceHost::instance().showError(guard, ServiceTexts::localFileNotFound());
        }
        co_return;
    }
    co_await copyToDownloads(guard, fileId, fileExtension, fileName);
}

QCoro::Task<std::optional<QString>> AssetService::copyToDownloads(QWidget* context, QString fileId,
                                                                  QString fileExtension,
                                                                  std::optional<QString> fileName) {
    QPointer<QWidget> guard(context);
    ServiceHost& host = ServiceHost::instance();
    const QString bare = host.localFilePath(fileId);
    const QString dir = host.downloadsDir();
    if (dir.isEmpty()) {
        if (guard) {
            host.showError(guard, ServiceTexts::cannotGetDownloadsDirectory());
        }
        co_return std::nullopt;
    }
    const QString name = safeFileName(fileName).value_or(
        QStringLiteral("corvane_") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
        safeExtension(fileExtension));

    // Choosing the free name and copying run together off the event loop; QFile::copy never replaces an
    // existing file, so a name taken in between makes the copy fail rather than overwrite.
    // The texts are made on this thread (the catalogue is not for workers); the worker names the fault.
    enum class Fault { None, Source, Folder, Name, Copy };
    struct Copied {
        std::optional<QString> path;
        Fault fault = Fault::None;
        ServiceTexts::CopyFault copyFault = ServiceTexts::CopyFault::Other;
    };
    QFuture<Copied> copying = QtConcurrent::run([bare, fileExtension, dir, name]() -> Copied {
        const QString source = existingAssetFile(bare, fileExtension);
        if (source.isEmpty()) {
            return {std::nullopt, Fault::Source, {}};
        }
        if (!QDir().mkpath(dir)) {
            return {std::nullopt, Fault::Folder, {}};
        }
        const std::optional<QString> path = freeTargetIn(dir, name);
        if (!path) {
            return {std::nullopt, Fault::Name, {}};
        }
        QFile file(source);
        if (!file.copy(*path)) {
            return {std::nullopt, Fault::Copy, ServiceTexts::copyFaultOf(source, dir)};
        }
        return {path, Fault::None, {}};
    });
    const Copied copied = co_await copying;
    const std::optional<QString> target = copied.path;
    if (!target) {
        qCDebug(lcAssets) << "file not saved to downloads";
        // The user asked for the file and must learn that it is not there.
        if (guard) {
            const QString reason =
                copied.fault == Fault::Source   ? ServiceTexts::localFileNotFound()
                : copied.fault == Fault::Folder ? ServiceTexts::cannotGetDownloadsDirectory()
                : copied.fault == Fault::Copy   ? ServiceTexts::copyFailure(copied.copyFault, name)
                                                : name;
            ServiceHost::instance().showError(guard, ServiceTexts::saveFailed(reason));
        }
        co_return std::nullopt;
    }
    if (guard) {
        const QString saved = *target;
        ServiceHost::instance().showActionSnackBar(
            guard, ServiceTexts::revealInFinderLabel(),
            ServiceTexts::savedToDownloads(QFileInfo(saved).fileName()),
            [guard, window = QPointer<QWidget>(guard->window()), saved] {
                runDetached(revealOrSay(guard, saved, window), "reveal a saved file");
            });
    }
    co_return target;
}
