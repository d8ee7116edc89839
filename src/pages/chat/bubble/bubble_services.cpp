/*
 * Builds the working defaults of BubbleServices and keeps the one shared instance that every
 * bubble reads and tests overwrite entry by entry. defaults() fills the clock, the file check, the
 * browser, page pushing, saving and the double-click interval, and leaves openUserDetail and
 * openForward empty. current() builds the instance on its first call and returns the same object
 * afterwards, so a test's replacement stays in place until it is set back.
 */
#include "pages/chat/bubble/bubble_services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include "services/asset_service.h"
#include "services/detached.h"
#include "util/local_paths.h"
#include "util/navigation.h"

namespace {

QCoro::Task<void> pushDetached(QWidget* context, QWidget* page) {
    co_await pushPage(context, page);
}

}  // namespace

BubbleServices BubbleServices::defaults() {
    BubbleServices s;
    s.now = [] { return QDateTime::currentDateTime(); };
    // An empty path means no copy. A file at the exact path counts. Otherwise any file in the same
    // folder named after the id with a dot and an extension counts.
    s.fileExists = [](const QString& fileId) {
        const QString path = localFilePath(fileId);
        if (path.isEmpty()) {
            return false;
        }
        if (QFileInfo(path).isFile()) {
            return true;
        }
        // The core library keeps a file under its id followed by the message's extension; ids are
        // letters, digits, '-' and '_' only, so the pattern matches that one file.
        const QFileInfo base(path);
        // For a path ending in "abc", a file "abc.jpg" in the same folder matches the "abc.*"
        // pattern.
        return !QDir(base.path()).entryList({base.fileName() + QStringLiteral(".*")}, QDir::Files).isEmpty();
    };
    s.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    s.pushPage = [](QWidget* context, QWidget* page) {
        // The push runs detached, so the caller returns before the page is shown; the label names
        // the task for runDetached.
        runDetached(pushDetached(context, page), "bubble page");
    };
    s.saveToDownloads = [](QWidget* context, const QString& extension, const QString& fileId,
                           const std::optional<QString>& fileName) {
        runDetached(AssetService::saveToDownloads(context, QString(), extension, fileId, fileName),
                    "save asset");
    };
    // Without a QApplication, as in tests that create none, the field keeps its 400 ms default.
    if (qApp != nullptr) {
        s.doubleClickIntervalMs = QApplication::doubleClickInterval();
    }
    return s;
}

BubbleServices& BubbleServices::current() {
    // A function-local static, built once on first use.
    static BubbleServices services = defaults();
    return services;
}
