#include "ui/network_image_cache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>

Q_LOGGING_CATEGORY(lcImageCache, "corvane.imagecache")

namespace {

NetworkImageCache* installed = nullptr;

QSqlDatabase db(const QString& connection) {
    return QSqlDatabase::database(connection, false);
}

bool isWebAddress(const QString& url) {
    const QUrl u(url);
    return u.isValid() && (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https")) &&
           !u.host().isEmpty();
}

std::optional<QImage> decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The reader keeps Qt's allocation limit, so a hostile header cannot ask for gigabytes.
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

qint64 imageCost(const QImage& image) {
    return std::max<qint64>(1, image.sizeInBytes());
}

}  // namespace

NetworkImageCache::NetworkImageCache(const QString& directory, Limits limits, QObject* parent)
    : QObject(parent),
      _dir(directory),
      _limits(limits),
      _connection(QStringLiteral("corvane.imagecache.%1").arg(reinterpret_cast<quintptr>(this))),
      _network(new QNetworkAccessManager(this)) {
    _memory.setMaxCost(limits.maxMemoryBytes);
    _network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QDir().mkpath(_dir);
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
    database.setDatabaseName(_dir + QStringLiteral("/index.sqlite"));
    if (!database.open()) {
        qCWarning(lcImageCache) << "index unavailable:" << database.lastError().text();
        return;
    }
    QSqlQuery q(database);
    q.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS images (url TEXT PRIMARY KEY, file TEXT NOT NULL, bytes INTEGER NOT NULL,"
        " touched INTEGER NOT NULL)"));
}

NetworkImageCache::~NetworkImageCache() {
    for (const QPointer<QNetworkReply>& reply : std::as_const(_pending)) {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
        }
    }
    _pending.clear();
    if (installed == this) {
        installed = nullptr;
    }
    { db(_connection).close(); }
    QSqlDatabase::removeDatabase(_connection);
}

NetworkImageCache* NetworkImageCache::shared() {
    if (installed == nullptr) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                            QStringLiteral("/network_images");
        installed = new NetworkImageCache(dir, Limits{}, qApp);
    }
    return installed;
}

void NetworkImageCache::setShared(NetworkImageCache* cache) {
    installed = cache;
}

QString NetworkImageCache::filePath(const QString& url) const {
    // Named by a digest, so an address can never choose where its bytes are written.
    return _dir + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<QImage> NetworkImageCache::cached(const QString& url) {
    if (const QImage* image = _memory.object(url)) {
        return *image;
    }
    return std::nullopt;
}

void NetworkImageCache::remember(const QString& url, const QImage& image) {
    _memory.insert(url, new QImage(image), imageCost(image));
}

bool NetworkImageCache::isIndexed(const QString& url) {
    QSqlQuery q(db(_connection));
    q.prepare(QStringLiteral("SELECT 1 FROM images WHERE url = ?"));
    q.addBindValue(url);
    return q.exec() && q.next();
}

std::optional<QImage> NetworkImageCache::loadFromDisk(const QString& url) {
    QSqlQuery q(db(_connection));
    q.prepare(QStringLiteral("SELECT file FROM images WHERE url = ?"));
    q.addBindValue(url);
    if (!q.exec() || !q.next()) {
        return std::nullopt;
    }
    const QString file = _dir + QLatin1Char('/') + q.value(0).toString();
    QFile f(file);
    std::optional<QImage> image;
    if (f.open(QIODevice::ReadOnly)) {
        image = decode(f.readAll());
    }
    QSqlQuery update(db(_connection));
    if (!image) {
        // The file went away or is damaged: forget it and download again.
        update.prepare(QStringLiteral("DELETE FROM images WHERE url = ?"));
        update.addBindValue(url);
        update.exec();
        return std::nullopt;
    }
    update.prepare(QStringLiteral("UPDATE images SET touched = ? WHERE url = ?"));
    update.addBindValue(QDateTime::currentMSecsSinceEpoch());
    update.addBindValue(url);
    update.exec();
    return image;
}

void NetworkImageCache::fetch(const QString& url) {
    if (const QImage* image = _memory.object(url)) {
        emit ready(url, *image);
        return;
    }
    if (_pending.contains(url)) {
        return;
    }
    if (!isWebAddress(url)) {
        emit failed(url, QStringLiteral("not a web address"));
        return;
    }
    if (std::optional<QImage> image = loadFromDisk(url)) {
        remember(url, *image);
        emit ready(url, *image);
        return;
    }
    startDownload(url);
}

void NetworkImageCache::startDownload(const QString& url) {
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(_limits.timeoutMs);
    QNetworkReply* reply = _network->get(request);
    ++_downloadsStarted;
    _pending.insert(url, reply);
    const qint64 maxBytes = _limits.maxImageBytes;
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, url, reply, maxBytes](qint64 got, qint64 total) {
                if (got > maxBytes || total > maxBytes) {
                    reply->setProperty("tooLarge", true);
                    reply->abort();
                    return;
                }
                emit progress(url, got, total);
            });
    connect(reply, &QNetworkReply::finished, this, [this, url, reply] { finishDownload(url, reply); });
}

void NetworkImageCache::finishDownload(const QString& url, QNetworkReply* reply) {
    reply->deleteLater();
    if (_pending.value(url) != reply) {
        return;
    }
    _pending.remove(url);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->property("tooLarge").toBool()) {
        emit failed(url, QStringLiteral("too large"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        qCDebug(lcImageCache) << "download failed with status" << status << reply->error();
        emit failed(url, reply->errorString());
        return;
    }
    const QByteArray bytes = reply->readAll();
    std::optional<QImage> image = decode(bytes);
    if (!image) {
        emit failed(url, QStringLiteral("not a picture"));
        return;
    }
    store(url, bytes, *image);
    remember(url, *image);
    emit ready(url, *image);
}

void NetworkImageCache::store(const QString& url, const QByteArray& bytes, const QImage&) {
    const QString path = filePath(url);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return;
    }
    QSqlQuery q(db(_connection));
    q.prepare(
        QStringLiteral("INSERT OR REPLACE INTO images (url, file, bytes, touched) VALUES (?, ?, ?, ?)"));
    q.addBindValue(url);
    q.addBindValue(QFileInfo(path).fileName());
    q.addBindValue(bytes.size());
    q.addBindValue(QDateTime::currentMSecsSinceEpoch());
    q.exec();
    evict();
}

void NetworkImageCache::evict() {
    QSqlQuery total(db(_connection));
    if (!total.exec(QStringLiteral("SELECT COALESCE(SUM(bytes), 0) FROM images")) || !total.next()) {
        return;
    }
    qint64 bytes = total.value(0).toLongLong();
    if (bytes <= _limits.maxDiskBytes) {
        return;
    }
    QSqlQuery oldest(db(_connection));
    oldest.exec(QStringLiteral("SELECT url, file, bytes FROM images ORDER BY touched ASC"));
    QStringList gone;
    while (bytes > _limits.maxDiskBytes && oldest.next()) {
        QFile::remove(_dir + QLatin1Char('/') + oldest.value(1).toString());
        gone << oldest.value(0).toString();
        bytes -= oldest.value(2).toLongLong();
    }
    for (const QString& url : gone) {
        QSqlQuery del(db(_connection));
        del.prepare(QStringLiteral("DELETE FROM images WHERE url = ?"));
        del.addBindValue(url);
        del.exec();
    }
}
