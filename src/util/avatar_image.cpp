#include "util/avatar_image.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace AvatarImage {

namespace {

QImage squareAvatar(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The reader's allocation limit stays in force: a picture that would need more is refused.
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    const int side = std::min(image.width(), image.height());
    image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    if (side > kMaxSide) {
        image = image.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

QCoro::Task<std::shared_ptr<QTemporaryFile>> prepare(QString path) {
    QFuture<QImage> decoding = QtConcurrent::run([path] { return squareAvatar(path); });
    const QImage image = co_await decoding;
    if (image.isNull()) {
        co_return std::shared_ptr<QTemporaryFile>();
    }
    auto file =
        std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/corvane_avatar_XXXXXX.jpg"));
    if (!file->open()) {
        co_return std::shared_ptr<QTemporaryFile>();
    }
    // QTemporaryFile creates the file for its owner only (0600); say so in case the umask differs.
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!image.save(file.get(), "JPEG", kQuality) || !file->flush()) {
        co_return std::shared_ptr<QTemporaryFile>();
    }
    file->close();
    co_return file;
}

}  // namespace AvatarImage
