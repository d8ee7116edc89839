#include "widgets/media/image_decoder.h"

#include <QCache>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>

namespace {

QMutex& cacheLock() {
    static QMutex lock;
    return lock;
}

QCache<QString, QImage>& cache() {
    static QCache<QString, QImage> c(static_cast<int>(ImageDecoder::kCacheBudgetBytes / 1024));  // in KiB
    return c;
}

int costOf(const QImage& image) {
    return std::max<int>(1, static_cast<int>(image.sizeInBytes() / 1024));
}

// The parent of every watcher whose decode has not been handed over yet.
QObject* watchers() {
    static QPointer<QObject> parent;
    if (parent.isNull()) {
        parent = new QObject();
    }
    return parent;
}

// Two decodes at a time: a 12-megapixel PNG holds 48 MB while it is read, so more at once would add
// memory faster than speed; the GUI thread never waits for them.
QThreadPool& decoders() {
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        // A decode still under way when the application ends would read through image plugins that
        // are being unloaded: the queue is dropped, the running ones finish while the application
        // still stands, and the watchers no event loop will serve again go with it.
        qAddPostRoutine([] {
            pool.clear();
            pool.waitForDone();
            delete watchers();
        });
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// `shape` is the decoded width as a number, or "c" + the box a cover decode fills.
QString keyOf(const QString& path, const QString& shape) {
    const QFileInfo info(path);
    // A file replaced under the same name decodes afresh.
    return path + QLatin1Char('|') + shape + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') +
           QString::number(info.size());
}

QString widthShape(int width) {
    return QString::number(width);
}

QString coverShape(QSize box) {
    return QLatin1Char('c') + QString::number(box.width()) + QLatin1Char('x') + QString::number(box.height());
}

// The key's width field (the part after the path); nullopt for a cover decode, whose width the key
// does not tell.
std::optional<int> widthOfKey(QStringView key, qsizetype pathLength) {
    const QStringView rest = key.mid(pathLength + 1);
    bool ok = false;
    const int width = rest.left(rest.indexOf(QLatin1Char('|'))).toInt(&ok);
    return ok ? std::optional<int>(width) : std::nullopt;
}

QSize oriented(const QImageReader& reader, QSize size) {
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) {
        size.transpose();
    }
    return size;
}

}  // namespace

QSize ImageDecoder::pixelSize(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    return size.isValid() ? oriented(reader, size) : QSize();
}

QImage ImageDecoder::decodeNow(const QString& path, int width) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return {};
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize raw = reader.size();
    if (!raw.isValid() || raw.isEmpty()) {
        return {};
    }
    // The header's claim is checked before any pixel is read: a small file may claim billions.
    const qint64 limitBytes = static_cast<qint64>(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limitBytes > 0 && static_cast<qint64>(raw.width()) * raw.height() * 4 > limitBytes) {
        return {};
    }
    const QSize shown = oriented(reader, raw);
    if (width > 0 && width < shown.width()) {
        // The scaled size is the one before the orientation turn.
        const double factor = static_cast<double>(width) / shown.width();
        reader.setScaledSize(
            QSize(std::max(1, qRound(raw.width() * factor)), std::max(1, qRound(raw.height() * factor))));
    }
    QImage image = reader.read();
    return image;
}

QImage ImageDecoder::cached(const QString& path, int width) {
    QMutexLocker locker(&cacheLock());
    const QImage* image = cache().object(keyOf(path, widthShape(width)));
    return image != nullptr ? *image : QImage();
}

QImage ImageDecoder::cachedCover(const QString& path, QSize box) {
    QMutexLocker locker(&cacheLock());
    const QImage* image = cache().object(keyOf(path, coverShape(box)));
    return image != nullptr ? *image : QImage();
}

QImage ImageDecoder::decodeToCoverNow(const QString& path, QSize box) {
    if (box.isEmpty()) {
        return decodeNow(path, 0);
    }
    const QSize shown = pixelSize(path);
    if (shown.isEmpty()) {
        return {};
    }
    const QSize cover = shown.scaled(box, Qt::KeepAspectRatioByExpanding);
    return decodeNow(path, cover.width() < shown.width() ? std::max(1, cover.width()) : 0);
}

QImage ImageDecoder::cachedAnySize(const QString& path) {
    if (path.isEmpty()) {
        return {};
    }
    // Any width of this very file (same modification time and size) will do.
    const QString key = keyOf(path, widthShape(0));
    const QString prefix = path + QLatin1Char('|');
    const QStringView stamp = QStringView(key).mid(key.indexOf(QLatin1Char('|'), prefix.size()));
    QMutexLocker locker(&cacheLock());
    QString best;
    int bestWidth = -1;
    for (const QString& k : cache().keys()) {
        if (!k.startsWith(prefix) || !QStringView(k).endsWith(stamp)) {
            continue;
        }
        const std::optional<int> w = widthOfKey(k, path.size());
        if (!w) {
            continue;
        }
        // Width 0 is the picture's own size: larger than any scaled one.
        const int rank = *w == 0 ? std::numeric_limits<int>::max() : *w;
        if (rank > bestWidth) {
            bestWidth = rank;
            best = k;
        }
    }
    const QImage* image = best.isEmpty() ? nullptr : cache().object(best);
    return image != nullptr ? *image : QImage();
}

namespace {

enum class Keep { Cached, Once };

// Runs `read` on the decoders and hands its result to `done` on `context`'s thread, caching it under
// (path, shape) unless it is for this once. A request whose view went while it waited is dropped unread.
void spawn(const QString& path, const QString& shape, QObject* context, std::function<void(QImage)> done,
           int priority, Keep keep, std::function<QImage()> read) {
    QPointer<QObject> guard(context);
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    auto* watcher = new QFutureWatcher<QImage>(watchers());
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, context,
                     [watcher, guard, done, path, shape, keep] {
                         const QImage image = watcher->result();
                         watcher->deleteLater();
                         if (!image.isNull() && keep == Keep::Cached) {
                             QMutexLocker locker(&cacheLock());
                             cache().insert(keyOf(path, shape), new QImage(image), costOf(image));
                         }
                         if (guard) {
                             done(image);
                         }
                     });
    // The watcher goes with its result even when the context went first.
    QObject::connect(context, &QObject::destroyed, watcher, [watcher, wanted] {
        *wanted = false;
        QObject::connect(watcher, &QFutureWatcher<QImage>::finished, watcher, &QObject::deleteLater);
    });
    watcher->setFuture(
        QtConcurrent::task([read = std::move(read), wanted] { return *wanted ? read() : QImage(); })
            .onThreadPool(decoders())
            .withPriority(priority)
            .spawn());
}

}  // namespace

void ImageDecoder::decode(const QString& path, int width, QObject* context, std::function<void(QImage)> done,
                          Urgency urgency) {
    if (const QImage hit = cached(path, width); !hit.isNull()) {
        done(hit);
        return;
    }
    spawn(path, widthShape(width), context, std::move(done), urgency == Urgency::Now ? 1 : 0, Keep::Cached,
          [path, width] { return decodeNow(path, width); });
}

void ImageDecoder::decodePreview(const QString& path, QObject* context, std::function<void(QImage)> done) {
    if (const QImage hit = cachedAnySize(path); !hit.isNull()) {
        done(hit);
        return;
    }
    // Ahead of every full-size decode, and only where it is cheap: a JPEG reads at an eighth of its
    // size in a fraction of the full time, while a PNG would cost as much as the picture itself.
    // Not cached: it stands in for a moment, and a gallery paged through would fill the cache with them.
    spawn(path, widthShape(kPreviewWidth), context, std::move(done), 2, Keep::Once, [path] {
        QImageReader reader(path);
        return reader.format() == "jpeg" ? decodeNow(path, kPreviewWidth) : QImage();
    });
}

void ImageDecoder::decodeToCover(const QString& path, QSize box, QObject* context,
                                 std::function<void(QImage)> done) {
    if (const QImage hit = cachedCover(path, box); !hit.isNull()) {
        done(hit);
        return;
    }
    // Small pictures a screen shows at once (avatars, link cards): ahead of a gallery's neighbours.
    spawn(path, coverShape(box), context, std::move(done), 1, Keep::Cached,
          [path, box] { return decodeToCoverNow(path, box); });
}

void ImageDecoder::forget(const QString& path, int width) {
    QMutexLocker locker(&cacheLock());
    cache().remove(keyOf(path, widthShape(width)));
}

void ImageDecoder::clearCache() {
    QMutexLocker locker(&cacheLock());
    cache().clear();
}

qint64 ImageDecoder::cachedBytes() {
    QMutexLocker locker(&cacheLock());
    return static_cast<qint64>(cache().totalCost()) * 1024;
}
