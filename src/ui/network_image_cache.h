#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <deque>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Pictures loaded over HTTP (avatars, link previews), decoded once and kept: decoded in memory, the
// bytes on disk with an SQLite index (address, file, size, last use). One download per address at a
// time, however many views ask, and only a few downloads at once; downloads are bounded in size and
// time, and only http and https addresses are fetched. Only PNG, JPEG, GIF and WebP are decoded (a
// server's SVG could read local files), never larger than the largest view shows them, and always on a
// worker thread, so a hostile picture can neither read the disk nor stall or exhaust the client. The
// folder and its files are readable by this user only: the index lists every avatar and preview seen.
class NetworkImageCache : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qint64 maxImageBytes = 10 * 1024 * 1024;
        int timeoutMs = 20000;
        qint64 maxDiskBytes = 200LL * 1024 * 1024;
        qint64 maxMemoryBytes = 64LL * 1024 * 1024;
        // Downloads running at once; later ones wait their turn.
        int maxConcurrentDownloads = 4;
        // The longer side a picture is decoded at, at most: the full-screen view's need.
        int maxDecodeSide = 2048;
        // A picture whose header declares more pixels than this is refused before it is decoded.
        qint64 maxSourcePixels = 40LL * 1000 * 1000;
    };

    // The picture in bytes, when they are one of the accepted kinds within the limits; decoded at most
    // maxDecodeSide on its longer side. Safe to call from any thread.
    static std::optional<QImage> decode(const QByteArray& bytes, const Limits& limits);

    // `directory` holds the files and the index; it is created when missing.
    NetworkImageCache(const QString& directory, Limits limits, QObject* parent = nullptr);
    ~NetworkImageCache() override;

    // The application's cache (under the cache location) unless a test installed another.
    static NetworkImageCache* shared();
    static void setShared(NetworkImageCache* cache);
    // The shared cache when one is open, without opening one.
    static NetworkImageCache* sharedIfOpen();
    QString directory() const { return _dir; }
    // Forgets every picture, in memory, in the index and on disk, and drops the downloads under way
    // (the account that saw them is gone).
    void clear();
    // While closed, nothing is fetched or stored: what asks meanwhile is a screen of an account that
    // is being wiped. A decode under way when the cache is cleared stores nothing either.
    void setClosed(bool closed) { _closed = closed; }

    // The decoded picture when it is in memory.
    std::optional<QImage> cached(const QString& url);
    // Makes the picture available: from memory at once (`ready` before this returns), otherwise from
    // disk or by starting (or joining) its download; either is decoded on a worker and answered later.
    void fetch(const QString& url);
    // True while the address is being downloaded, waits for its turn or is being decoded.
    bool isDownloading(const QString& url) const { return _busy.contains(url); }
    // How many downloads have been started (tests check that requests are shared).
    int downloadsStarted() const { return _downloadsStarted; }
    bool isIndexed(const QString& url);

signals:
    void progress(const QString& url, qint64 received, qint64 total);
    void ready(const QString& url, const QImage& image);
    void failed(const QString& url, const QString& reason);

private:
    void queueDownload(const QString& url);
    void startNextDownloads();
    void startDownload(const QString& url);
    void finishDownload(const QString& url, QNetworkReply* reply);
    void loadFromDisk(const QString& url, const QString& file);
    void diskDecoded(const QString& url, const std::optional<QImage>& image);
    void downloadDecoded(const QString& url, const QByteArray& bytes, const std::optional<QImage>& image);
    void decodeOnWorker(QByteArray bytes, QString file,
                        std::function<void(QByteArray, std::optional<QImage>)> done);
    QString indexedFile(const QString& url);
    void store(const QString& url, const QByteArray& bytes, const QImage& image);
    void evict();
    void remember(const QString& url, const QImage& image);
    QString filePath(const QString& url) const;

    QString _dir;
    Limits _limits;
    QString _connection;
    QNetworkAccessManager* _network;
    QCache<QString, QImage> _memory;
    QHash<QString, QPointer<QNetworkReply>> _pending;
    QSet<QString> _busy;
    std::deque<QString> _queued;
    int _downloadsStarted = 0;
    bool _closed = false;
    quint64 _clears = 0;
    // Declared last, so that it is destroyed (and its decodes waited for) before anything they post to.
    QThreadPool _decoders;
};
