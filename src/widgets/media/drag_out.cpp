/*
 * Decides which chat media a drag out of the window carries, stages copies of them under readable
 * names and runs the drag. start chains itemsFor (filtered by isDraggable and existingAssetPath,
 * named by dragFileName), stage, mimeDataFor and then the test runner or QDrag::exec. The staging
 * folder is shared state: every stage call cancels pending background copies and empties it first,
 * and clearStaging does the same.
 */
#include "widgets/media/drag_out.h"

#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPixmap>
#include <QSet>
#include <QWidget>
#include <algorithm>

#include "platform/private_path.h"
#include "services/download_target.h"
#include "services/service_host.h"
#include "util/internal_drag_tracker.h"
#include "widgets/media/media_paths.h"
#include "widgets/media/staged_copy.h"

namespace DragOut {

namespace {

// Holds the test replacement for QDrag::exec; it stays empty unless setRunnerForTest stores one.
Runner& runner() {
    static Runner current;
    return current;
}

bool isKind(const Message& message, const char* kind) {
    return message.contentType == QLatin1String(kind);
}

// A message is identified by sender and client id together, so two senders may reuse a client id
// without a clash.
bool sameMessage(const Message& a, const Message& b) {
    return a.senderId == b.senderId && a.clientMessageId == b.clientMessageId;
}

}  // namespace

bool isDraggable(const Message& message) {
    if (!isKind(message, "image") && !isKind(message, "video") && !isKind(message, "file")) {
        return false;
    }
    if (message.status == QLatin1String("recalled") || message.status == QLatin1String("burned")) {
        return false;
    }
    // A burnTtl below 1 keeps burn-after-reading messages out.
    return message.assetStatus == QLatin1String("done") && !message.assetFileId.isEmpty() &&
           message.parsedContent().burnTtl < 1;
}

QString dragFileName(const Message& message) {
    if (isKind(message, "file")) {
        // When safeFileName finds nothing usable, a file message falls back to the timestamp name
        // like pictures and videos.
        if (const auto own = safeFileName(message.parsedContent().file.fileName)) {
            return *own;
        }
    }
    // The name has only second resolution, so two messages sent in the same second share it; stage
    // numbers the duplicates.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(message.timestamp)
                              .toLocalTime()
                              .toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return QStringLiteral("corvane_") + stamp + safeExtension(message.assetExtension());
}

std::optional<Item> itemFor(const Message& message) {
    if (!isDraggable(message)) {
        return std::nullopt;
    }
    // An empty path means the file is not on this device, so the message is not dragged.
    const QString path = existingAssetPath(message);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return Item{path, dragFileName(message)};
}

QList<Item> itemsFor(const Message& own, const std::optional<QList<Message>>& selected) {
    QList<Item> items;
    // If the bubble under the pointer cannot be dragged, nothing is, even with a selection.
    const std::optional<Item> first = itemFor(own);
    if (!first) {
        return items;
    }
    items.append(*first);
    // A single selection, or one that leaves out `own`, carries only `own`, so dragging an
    // unselected bubble never takes the selection with it.
    const bool ownSelected = selected && selected->size() >= 2 &&
                             std::any_of(selected->begin(), selected->end(),
                                         [&](const Message& m) { return sameMessage(m, own); });
    if (!ownSelected) {
        return items;
    }
    for (const Message& m : *selected) {
        // `own` is already first; selected messages that cannot be dragged are dropped silently.
        if (sameMessage(m, own)) {
            continue;
        }
        if (const std::optional<Item> item = itemFor(m)) {
            items.append(*item);
        }
    }
    return items;
}

QString stagingDir() {
    const QString cache = ServiceHost::instance().cacheDir();
    // Without a cache folder nothing can be staged: stage returns no URLs and start returns false.
    if (cache.isEmpty()) {
        return {};
    }
    return QDir(cache).filePath(QStringLiteral("drag"));
}

void clearStaging() {
    StagedCopy::cancel();
    const QString dir = stagingDir();
    // The folder is only removed when PrivatePath confirms it is the application's own private
    // folder.
    if (!dir.isEmpty() && PrivatePath::isOwnPrivateDir(dir)) {
        QDir(dir).removeRecursively();
    }
}

QList<QUrl> stage(const QString& dir, const QList<Item>& items) {
    QList<QUrl> urls;
    if (dir.isEmpty()) {
        return urls;
    }
    // The folder is ours alone; whatever an earlier drag left (or is still copying) goes first.
    StagedCopy::cancel();
    if (PrivatePath::isOwnPrivateDir(dir)) {
        QDir(dir).removeRecursively();
    }
    if (!PrivatePath::makeDir(dir)) {
        return urls;
    }
    // A copy still being written names nothing yet, but its name is promised.
    QSet<QString> promised;
    // A background copy's file may not exist yet, so freeTargetIn also consults these names;
    // otherwise two items with the same name could get the same target.
    const auto isPromised = [&promised](const QString& path) { return promised.contains(path); };
    for (const Item& item : items) {
        const std::optional<QString> target = freeTargetIn(dir, item.name, isPromised);
        if (!target) {
            continue;
        }
        const StagedCopy::Placed placed = StagedCopy::place(item.path, *target);
        // Only background copies need promising, because the others are already on disk; a failed
        // placement leaves its URL out.
        if (placed == StagedCopy::Placed::background) {
            promised.insert(*target);
        }
        if (placed != StagedCopy::Placed::failed) {
            urls.append(QUrl::fromLocalFile(*target));
        }
    }
    return urls;
}

QMimeData* mimeDataFor(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

bool start(QWidget* source, const Message& own, const std::optional<QList<Message>>& selected,
           const QPixmap& image) {
    const QList<Item> items = itemsFor(own, selected);
    if (items.isEmpty()) {
        return false;
    }
    const QList<QUrl> urls = stage(stagingDir(), items);
    if (urls.isEmpty()) {
        return false;
    }
    auto* drag = new QDrag(source);
    drag->setMimeData(mimeDataFor(urls));
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    }
    // Marked as ours until the drag object goes, so the chat's own drop area ignores it.
    InternalDragTracker::track(drag);
    if (runner()) {
        runner()(drag, Qt::CopyAction);
    } else {
        drag->exec(Qt::CopyAction);
    }
    // The runner or exec blocks until the drop ends, so the drag can be deleted here, which also
    // ends its internal marking.
    delete drag;
    return true;
}

void setRunnerForTest(Runner runnerForTest) {
    runner() = std::move(runnerForTest);
}

}  // namespace DragOut
