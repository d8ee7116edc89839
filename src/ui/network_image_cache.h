#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Pictures loaded over HTTP (avatars, link previews), decoded once and kept: decoded in memory, the
// bytes on disk with an SQLite index (address, file, size, last use). One download per address at a
// time, however many views ask; downloads are bounded in size and time, and only http and https
// addresses are fetched.
class NetworkImageCache : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qint64 maxImageBytes = 10 * 1024 * 1024;
        int timeoutMs = 20000;
        qint64 maxDiskBytes = 200LL * 1024 * 1024;
        qint64 maxMemoryBytes = 64LL * 1024 * 1024;
    };

    // `directory` holds the files and the index; it is created when missing.
    NetworkImageCache(const QString& directory, Limits limits, QObject* parent = nullptr);
    ~NetworkImageCache() override;

    // The application's cache (under the cache location) unless a test installed another.
    static NetworkImageCache* shared();
    static void setShared(NetworkImageCache* cache);

    // The decoded picture when it is in memory.
    std::optional<QImage> cached(const QString& url);
    // Makes the picture available: from memory or disk at once (`ready` before this returns), otherwise
    // by starting (or joining) its download.
    void fetch(const QString& url);
    bool isDownloading(const QString& url) const { return _pending.contains(url); }
    // How many downloads have been started (tests check that requests are shared).
    int downloadsStarted() const { return _downloadsStarted; }
    bool isIndexed(const QString& url);

signals:
    void progress(const QString& url, qint64 received, qint64 total);
    void ready(const QString& url, const QImage& image);
    void failed(const QString& url, const QString& reason);

private:
    void startDownload(const QString& url);
    void finishDownload(const QString& url, QNetworkReply* reply);
    std::optional<QImage> loadFromDisk(const QString& url);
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
    int _downloadsStarted = 0;
};
