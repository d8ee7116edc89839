#include "widgets/media/media_save.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include "l10n/current_localizations.h"
#include "services/detached.h"
#include "services/download_target.h"
#include "services/service_texts.h"
#include "util/reveal_file.h"
#include "util/toast.h"

namespace {
std::function<std::optional<QString>()>& downloadsSource() {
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
    return QStringLiteral("corvane_") + QString::number(nowMs) + extension;
}

std::optional<QString> saveMediaToDownloads(QWidget* context, const QString& path,
                                            const QString& fallbackExtension) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        showError(context, ServiceTexts::localFileNotFound());
        return std::nullopt;
    }
    const std::optional<QString> downloads = mediaDownloadsDirectory();
    if (!downloads) {
        showError(context, ServiceTexts::cannotGetDownloadsDirectory());
        return std::nullopt;
    }
    if (!QDir().mkpath(*downloads)) {
        showError(context, l10n().saveFailed(*downloads));
        return std::nullopt;
    }
    const QString name = mediaSaveName(path, QDateTime::currentMSecsSinceEpoch(), fallbackExtension);
    const std::optional<QString> target = freeTargetIn(*downloads, name);
    if (!target) {
        showError(context, l10n().saveFailed(name));
        return std::nullopt;
    }
    QFile source(path);
    // QFile::copy never overwrites, so a file that appeared since is kept.
    if (!source.copy(*target)) {
        showError(context, l10n().saveFailed(source.errorString()));
        return std::nullopt;
    }
    const QString saved = *target;
    showActionSnackBar(context, ServiceTexts::revealInFinderLabel(),
                       ServiceTexts::savedToDownloads(QFileInfo(saved).fileName()),
                       [context = QPointer<QWidget>(context), saved] {
                           runDetached(revealInFinderOrSay(context, saved), "reveal saved media");
                       });
    return saved;
}
