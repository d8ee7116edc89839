/*
 * Loads pictures from http and https addresses through three layers: a memory cache of decoded
 * images, a folder of raw bytes indexed in SQLite, and a queue of downloads with a bounded number
 * running at once. fetch tries memory first, then the index (decoded from disk on a worker), then
 * queues a download. `_busy` holds an address from the moment it is queued or loaded until its
 * answer, so a second fetch joins the work under way instead of repeating it. Finished downloads
 * are decoded on the thread pool, and only bytes that decode are written, indexed and then evicted
 * least-recently-used first. Worker answers return as queued calls on the cache's thread and are
 * dropped when clear() ran after they started, which the `_clears` counter tells.
 */
#include "ui/network_image_cache.h"

#include "platform/private_path.h"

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

// Set by shared() on first use or by setShared; the destructor of the cache it points to resets
// it.
NetworkImageCache* installed = nullptr;

// Looks the connection up by name without trying to open it again.
QSqlDatabase db(const QString& connection) {
    return QSqlDatabase::database(connection, false);
}

bool isWebAddress(const QString& url) {
    const QUrl u(url);
    return u.isValid() && (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https")) &&
           !u.host().isEmpty();
}

// Never zero, so even an empty image counts against the memory cache's cost.
qint64 imageCost(const QImage& image) {
    return std::max<qint64>(1, image.sizeInBytes());
}

// Compared against the lower-cased name QImageReader reports after reading the content.
bool isAcceptedFormat(const QByteArray& format) {
    return format == "png" || format == "jpeg" || format == "gif" || format == "webp";
}

}  // namespace

std::optional<QImage> NetworkImageCache::decode(const QByteArray& bytes, const Limits& limits) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The kind is told by the bytes alone; a server's name or type for them means nothing.
    reader.setDecideFormatFromContent(true);
    if (!isAcceptedFormat(reader.format().toLower())) {
        return std::nullopt;
    }
    // The header's size is checked before a pixel is decoded: a small file can declare a huge picture.
    QSize size = reader.size();
    // The product is taken in qint64 so that two large sides cannot overflow an int. Example: a
    // header declaring 10000 by 5000 is 50,000,000 pixels, above the default 40,000,000, so it is
    // refused.
    if (!size.isValid() || size.isEmpty() ||
        static_cast<qint64>(size.width()) * size.height() > limits.maxSourcePixels) {
        return std::nullopt;
    }
    reader.setAutoTransform(true);
    // Example: 4000 by 3000 with maxDecodeSide 2048 scales to 2048 by 1536. expandedTo keeps a
    // very thin picture from being scaled to a zero side.
    if (std::max(size.width(), size.height()) > limits.maxDecodeSide) {
        size.scale(limits.maxDecodeSide, limits.maxDecodeSide, Qt::KeepAspectRatio);
        reader.setScaledSize(size.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

NetworkImageCache::NetworkImageCache(const QString& directory, Limits limits, QObject* parent)
    : QObject(parent),
      _dir(directory),
      _limits(limits),
      _connection(QStringLiteral("corvane.imagecache.%1").arg(reinterpret_cast<quintptr>(this))),
      _network(new QNetworkAccessManager(this)) {
    _memory.setMaxCost(limits.maxMemoryBytes);
    // At most two decodes run at once, however many downloads finish together.
    _decoders.setMaxThreadCount(2);
    // Redirects are followed, except those that go from https to http.
    _network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!PrivatePath::makeDir(_dir)) {
        qCWarning(lcImageCache) << "cache folder unavailable";
    }
    // The index is made before SQLite opens it, so it is private from its first byte.
    QFile index(_dir + QStringLiteral("/index.sqlite"));
    if (PrivatePath::openForWriting(index, QIODevice::ReadWrite)) {
        index.close();
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
    database.setDatabaseName(_dir + QStringLiteral("/index.sqlite"));
    if (!database.open()) {
        qCWarning(lcImageCache) << "index unavailable:" << database.lastError().text();
        // Without an open index, indexedFile finds nothing and store cannot insert, so every fetch
        // downloads again.
        return;
    }
    QSqlQuery q(database);
    q.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS images (url TEXT PRIMARY KEY, file TEXT NOT NULL, bytes INTEGER NOT NULL,"
        " touched INTEGER NOT NULL)"));
}

NetworkImageCache::~NetworkImageCache() {
    // Queued decodes are dropped and running ones awaited first, so no decode is still working
    // while the rest of the cache is torn down.
    _decoders.clear();
    _decoders.waitForDone();
    for (const QPointer<QNetworkReply>& reply : std::as_const(_pending)) {
        if (reply) {
            // Disconnected before the abort, so the finished signal that the abort raises never
            // reaches finishDownload during destruction.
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
        // Parented to the application object, which deletes it at exit.
        installed = new NetworkImageCache(dir, Limits{}, qApp);
    }
    return installed;
}

void NetworkImageCache::setShared(NetworkImageCache* cache) {
    installed = cache;
}

NetworkImageCache* NetworkImageCache::sharedIfOpen() {
    return installed;
}

void NetworkImageCache::clear() {
    for (const QPointer<QNetworkReply>& reply : std::as_const(_pending)) {
        if (reply) {
            // Disconnected first, so the aborted replies emit no failed signal for addresses that
            // are being forgotten.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
    _pending.clear();
    _queued.clear();
    _busy.clear();
    _memory.clear();
    // Every decode started before this point sees a different count when it answers and drops its
    // result.
    ++_clears;
    QSqlQuery(db(_connection)).exec(QStringLiteral("DELETE FROM images"));
    // The index stays open and empty; every picture file goes.
    const QString index = QStringLiteral("index.sqlite");
    // Hidden and system files go too. Files whose names begin with index.sqlite, such as SQLite's
    // journal beside it, stay with the open index.
    for (const QFileInfo& entry : QDir(_dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!entry.fileName().startsWith(index)) {
            QFile::remove(entry.filePath());
        }
    }
}

// The same address always gives the same name, so a later store overwrites the earlier file.
QString NetworkImageCache::filePath(const QString& url) const {
    // Named by a digest, so an address can never choose where its bytes are written.
    return _dir + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<QImage> NetworkImageCache::cached(const QString& url) {
    // A hit also makes the entry the most recently used one in QCache.
    if (const QImage* image = _memory.object(url)) {
        return *image;
    }
    return std::nullopt;
}

void NetworkImageCache::remember(const QString& url, const QImage& image) {
    // QCache owns the copy, and deletes it at once when its cost alone exceeds maxMemoryBytes.
    _memory.insert(url, new QImage(image), imageCost(image));
}

bool NetworkImageCache::isIndexed(const QString& url) {
    QSqlQuery q(db(_connection));
    q.prepare(QStringLiteral("SELECT 1 FROM images WHERE url = ?"));
    q.addBindValue(url);
    return q.exec() && q.next();
}

QString NetworkImageCache::indexedFile(const QString& url) {
    QSqlQuery q(db(_connection));
    q.prepare(QStringLiteral("SELECT file FROM images WHERE url = ?"));
    q.addBindValue(url);
    if (!q.exec() || !q.next()) {
        return {};
    }
    // An empty string (not indexed, or the query failed) makes fetch download instead.
    return _dir + QLatin1Char('/') + q.value(0).toString();
}

void NetworkImageCache::decodeOnWorker(QByteArray bytes, QString file,
                                       std::function<void(QByteArray, std::optional<QImage>)> done) {
    // The limits and the clear count are copied, so the worker reads no member of the cache while
    // it runs.
    const Limits limits = _limits;
    const quint64 clears = _clears;
    // The answer is posted to this object; the destructor waits for the workers first, and Qt drops
    // posted calls of a destroyed object, so no answer outlives the cache.
    _decoders.start([this, bytes = std::move(bytes), file = std::move(file), limits, clears,
                     done = std::move(done)]() mutable {
        if (!file.isEmpty()) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly)) {
                // Reading one byte past the limit lets the size check below tell an oversized file
                // from one exactly at the limit.
                bytes = f.read(limits.maxImageBytes + 1);
            }
        }
        std::optional<QImage> image;
        // An empty buffer, as from a missing or unreadable file, yields no image.
        if (!bytes.isEmpty() && bytes.size() <= limits.maxImageBytes) {
            image = decode(bytes, limits);
        }
        QMetaObject::invokeMethod(
            this,
            [this, clears, done = std::move(done), bytes = std::move(bytes),
             image = std::move(image)]() mutable {
                if (clears == _clears) {  // else the pictures it was for were cleared meanwhile
                    done(std::move(bytes), std::move(image));
                }
            },
            Qt::QueuedConnection);
    });
}

void NetworkImageCache::loadFromDisk(const QString& url, const QString& file) {
    // Marked busy so that a fetch meanwhile joins this load rather than starting another one.
    _busy.insert(url);
    decodeOnWorker({}, file, [this, url](const QByteArray&, const std::optional<QImage>& image) {
        diskDecoded(url, image);
    });
}

void NetworkImageCache::diskDecoded(const QString& url, const std::optional<QImage>& image) {
    QSqlQuery update(db(_connection));
    // The address stays busy here: queueDownload marks it again and moves it straight from the
    // disk load to a download.
    if (!image) {
        // The file went away or is damaged: forget it and download again.
        update.prepare(QStringLiteral("DELETE FROM images WHERE url = ?"));
        update.addBindValue(url);
        update.exec();
        queueDownload(url);
        return;
    }
    _busy.remove(url);
    update.prepare(QStringLiteral("UPDATE images SET touched = ? WHERE url = ?"));
    update.addBindValue(QDateTime::currentMSecsSinceEpoch());
    update.addBindValue(url);
    update.exec();
    remember(url, *image);
    emit ready(url, *image);
}

void NetworkImageCache::fetch(const QString& url) {
    if (_closed) {
        return;
    }
    if (const QImage* image = _memory.object(url)) {
        emit ready(url, *image);
        return;
    }
    // An address that is queued, downloading or decoding answers through the same ready or failed
    // signal that the first request gets.
    if (_busy.contains(url)) {
        return;
    }
    // Checked before the index, so only an http or https address is ever looked up or downloaded.
    if (!isWebAddress(url)) {
        emit failed(url, QStringLiteral("not a web address"));
        return;
    }
    const QString file = indexedFile(url);
    if (!file.isEmpty()) {
        loadFromDisk(url, file);
        return;
    }
    queueDownload(url);
}

void NetworkImageCache::queueDownload(const QString& url) {
    _busy.insert(url);
    _queued.push_back(url);
    startNextDownloads();
}

void NetworkImageCache::startNextDownloads() {
    // std::max(1, ...) keeps a zero or negative limit from stalling the queue: one download still
    // runs.
    while (!_queued.empty() && _pending.size() < std::max(1, _limits.maxConcurrentDownloads)) {
        const QString url = _queued.front();
        _queued.pop_front();
        startDownload(url);
    }
}

void NetworkImageCache::startDownload(const QString& url) {
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(_limits.timeoutMs);
    QNetworkReply* reply = _network->get(request);
    ++_downloadsStarted;
    // finishDownload acts only on the reply recorded here for its address; any other reply is just
    // deleted.
    _pending.insert(url, reply);
    const qint64 maxBytes = _limits.maxImageBytes;
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, url, reply, maxBytes](qint64 got, qint64 total) {
                // `total` is the declared length, known before the body arrives; `got` catches a
                // body that declared none (total is -1). The abort still ends in finished, where
                // the property marks it as too large.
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
    // deleteLater leaves the reply readable for the rest of this call.
    reply->deleteLater();
    if (_pending.value(url) != reply) {
        return;
    }
    _pending.remove(url);
    // The next queued download starts before this one is judged, so a failure here never holds up
    // the queue.
    startNextDownloads();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->property("tooLarge").toBool()) {
        _busy.remove(url);
        emit failed(url, QStringLiteral("too large"));
        return;
    }
    // A transfer that succeeded but returned a status outside 200 to 299 is still a failure.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        qCDebug(lcImageCache) << "download failed with status" << status << reply->error();
        _busy.remove(url);
        emit failed(url, reply->errorString());
        return;
    }
    // Only bytes that decode on the worker are later written to disk and indexed.
    decodeOnWorker(reply->readAll(), {},
                   [this, url](const QByteArray& bytes, const std::optional<QImage>& image) {
                       downloadDecoded(url, bytes, image);
                   });
}

void NetworkImageCache::downloadDecoded(const QString& url, const QByteArray& bytes,
                                        const std::optional<QImage>& image) {
    _busy.remove(url);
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
    // QSaveFile replaces `path` only on commit, so a failed write leaves no partial file behind
    // and indexes nothing.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(PrivatePath::kFileMode) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        return;
    }
    QSqlQuery q(db(_connection));
    q.prepare(
        QStringLiteral("INSERT OR REPLACE INTO images (url, file, bytes, touched) VALUES (?, ?, ?, ?)"));
    q.addBindValue(url);
    q.addBindValue(QFileInfo(path).fileName());
    // The raw byte count, which evict sums against maxDiskBytes.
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
    // Example: 150 MB indexed against the default 200 MB limit stops here with nothing removed.
    if (bytes <= _limits.maxDiskBytes) {
        return;
    }
    QSqlQuery oldest(db(_connection));
    oldest.exec(QStringLiteral("SELECT url, file, bytes FROM images ORDER BY touched ASC"));
    QStringList gone;
    // Oldest use first, until the running total falls to the limit. Example: 210 MB with oldest
    // entries of 6 MB and 5 MB removes both and stops at 199 MB.
    while (bytes > _limits.maxDiskBytes && oldest.next()) {
        QFile::remove(_dir + QLatin1Char('/') + oldest.value(1).toString());
        gone << oldest.value(0).toString();
        bytes -= oldest.value(2).toLongLong();
    }
    // Rows are deleted after the walk, not while the SELECT over them is still being read.
    for (const QString& url : gone) {
        QSqlQuery del(db(_connection));
        del.prepare(QStringLiteral("DELETE FROM images WHERE url = ?"));
        del.addBindValue(url);
        del.exec();
    }
}
