/*
 * Copies a local media file into the downloads folder and reports the outcome in the UI. The
 * folder comes from an installed source or the platform's download location, and the name comes
 * from mediaSaveName. The copy runs on a QtConcurrent worker through copyIntoFreeName while the
 * coroutine awaits it, and afterwards a snack bar offers to reveal the file. startMediaSave wraps
 * the coroutine for callers that do not await it.
 */
#include "widgets/media/media_save.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "l10n/current_localizations.h"
#include "services/detached.h"
#include "services/download_target.h"
#include "services/service_texts.h"
#include "util/reveal_file.h"
#include "util/toast.h"

namespace {
std::function<std::optional<QString>()>& downloadsSource() {
    // Empty until setMediaDownloadsDirectory installs a source; while empty, the platform location
    // is used.
    static std::function<std::optional<QString>()> source;
    return source;
}
}  // namespace

std::optional<QString> mediaDownloadsDirectory() {
    if (downloadsSource()) {
        return downloadsSource()();
    }
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (dir.isEmpty()) {
        return std::nullopt;
    }
    return dir;
}

void setMediaDownloadsDirectory(std::function<std::optional<QString>()> source) {
    downloadsSource() = std::move(source);
}

QString mediaSaveName(const QString& path, qint64 nowMs, const QString& fallbackExtension) {
    QString extension = safeExtension(QFileInfo(path).suffix());
    if (extension.isEmpty()) {
        extension = fallbackExtension;
    }
    // The parts are joined with nothing between them, so any dot has to come with the extension.
    return QStringLiteral("corvane_") + QString::number(nowMs) + extension;
}

namespace {

struct CopyResult {
    std::optional<QString> saved;
    // Stays Other when no free target was found, since then no copy was tried.
    ServiceTexts::CopyFault fault = ServiceTexts::CopyFault::Other;
};

// On a worker. The free name is taken again when another save took it meanwhile: QFile::copy never
// overwrites, so a file that appeared since is kept.
CopyResult copyIntoFreeName(const QString& path, const QString& directory, const QString& name) {
    constexpr int kAttempts = 4;
    CopyResult result;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::optional<QString> target = freeTargetIn(directory, name);
        if (!target) {
            return result;
        }
        QFile source(path);
        if (source.copy(*target)) {
            result.saved = *target;
            return result;
        }
        // A failed copy whose target now exists means another save took that name first, so a
        // fresh name is tried, up to four attempts in all; otherwise the fault is final.
        result.fault = ServiceTexts::copyFaultOf(path, directory);
        if (!QFileInfo::exists(*target)) {
            return result;
        }
    }
    return result;
}

}  // namespace

QCoro::Task<std::optional<QString>> saveMediaToDownloads(QWidget* context, QString path,
                                                         QString fallbackExtension) {
    // The widget may be destroyed while the copy is awaited; the checks before the await can still
    // use context directly.
    QPointer<QWidget> guard(context);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        showError(context, ServiceTexts::localFileNotFound());
        co_return std::nullopt;
    }
    const std::optional<QString> downloads = mediaDownloadsDirectory();
    if (!downloads) {
        showError(context, ServiceTexts::cannotGetDownloadsDirectory());
        co_return std::nullopt;
    }
    if (!QDir().mkpath(*downloads)) {
        showError(context, l10n().saveFailed(*downloads));
        co_return std::nullopt;
    }
    // The name is fixed on the GUI thread before the copy, so a failure reports the same name the
    // worker tried.
    const QString name = mediaSaveName(path, QDateTime::currentMSecsSinceEpoch(), fallbackExtension);
    QFuture<CopyResult> copying = QtConcurrent::run(
        [path, directory = *downloads, name] { return copyIntoFreeName(path, directory, name); });
    const CopyResult result = co_await copying;
    if (!result.saved) {
        if (guard) {
            showError(guard, l10n().saveFailed(ServiceTexts::copyFailure(result.fault, name)));
        }
        co_return std::nullopt;
    }
    const QString saved = *result.saved;
    if (guard) {
        showActionSnackBar(guard, ServiceTexts::revealInFinderLabel(),
                           ServiceTexts::savedToDownloads(QFileInfo(saved).fileName()),
                           [context = guard, window = QPointer<QWidget>(guard->window()), saved] {
                               runDetached(revealInFinderOrSay(context, saved, window), "reveal saved media");
                           });
    }
    co_return saved;
}

namespace {

QCoro::Task<> saveAndForget(QWidget* context, QString path, QString fallbackExtension) {
    // Parameters are taken by value so the strings stay owned by the coroutine frame after
    // startMediaSave returns.
    co_await saveMediaToDownloads(context, std::move(path), std::move(fallbackExtension));
}

}  // namespace

void startMediaSave(QWidget* context, const QString& path, const QString& fallbackExtension) {
    runDetached(saveAndForget(context, path, fallbackExtension), "save media");
}
