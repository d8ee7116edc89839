#include "widgets/media/image_decoder.h"

#include <QCache>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QPointer>
#include <QtConcurrent>

namespace {

constexpr int kCacheBytes = 96 * 1024 * 1024;

QMutex& cacheLock() {
    static QMutex lock;
    return lock;
}

QCache<QString, QImage>& cache() {
    static QCache<QString, QImage> c(kCacheBytes / 1024);  // cost in KiB
    return c;
}

QString keyOf(const QString& path, int width) {
    const QFileInfo info(path);
    // A file replaced under the same name decodes afresh.
    return path + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') +
           QString::number(info.size());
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
    const QImage* image = cache().object(keyOf(path, width));
    return image != nullptr ? *image : QImage();
}

void ImageDecoder::decode(const QString& path, int width, QObject* context,
                          std::function<void(QImage)> done) {
    if (const QImage hit = cached(path, width); !hit.isNull()) {
        done(hit);
        return;
    }
    QPointer<QObject> guard(context);
    auto* watcher = new QFutureWatcher<QImage>();
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, context,
                     [watcher, guard, done, path, width] {
                         const QImage image = watcher->result();
                         watcher->deleteLater();
                         if (!image.isNull()) {
                             QMutexLocker locker(&cacheLock());
                             cache().insert(keyOf(path, width), new QImage(image),
                                            std::max<int>(1, static_cast<int>(image.sizeInBytes() / 1024)));
                         }
                         if (guard) {
                             done(image);
                         }
                     });
    // The watcher goes with its result even when the context went first.
    QObject::connect(context, &QObject::destroyed, watcher, [watcher] {
        QObject::connect(watcher, &QFutureWatcher<QImage>::finished, watcher, &QObject::deleteLater);
    });
    watcher->setFuture(QtConcurrent::run([path, width] { return decodeNow(path, width); }));
}

void ImageDecoder::clearCache() {
    QMutexLocker locker(&cacheLock());
    cache().clear();
}
