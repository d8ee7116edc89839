#include <gtest/gtest.h>

#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "local_http_server.h"
#include "ui/network_image_cache.h"

namespace {

class ImageCacheTest : public ::testing::Test {
protected:
    std::unique_ptr<NetworkImageCache> makeCache(NetworkImageCache::Limits limits = {}) {
        return std::make_unique<NetworkImageCache>(dir.path(), limits);
    }

    // Fetches and runs the event loop until the cache answers for `url`; true when it was ready.
    static bool load(NetworkImageCache& cache, const QString& url) {
        std::optional<bool> outcome;
        QEventLoop loop;
        QObject::connect(&cache, &NetworkImageCache::ready, &loop, [&](const QString& u) {
            if (u == url) {
                outcome = true;
                loop.quit();
            }
        });
        QObject::connect(&cache, &NetworkImageCache::failed, &loop, [&](const QString& u) {
            if (u == url) {
                outcome = false;
                loop.quit();
            }
        });
        cache.fetch(url);
        if (!outcome) {
            loop.exec();
        }
        return *outcome;
    }

    QTemporaryDir dir;
    LocalHttpServer server;
};

TEST_F(ImageCacheTest, ManyViewsOfOneAddressShareOneDownload) {
    server.set(QStringLiteral("/a.png"), {200, pngBytes(Qt::red)});
    auto cache = makeCache();
    const QString url = server.url(QStringLiteral("/a.png"));
    cache->fetch(url);
    cache->fetch(url);
    EXPECT_TRUE(cache->isDownloading(url));
    EXPECT_TRUE(load(*cache, url));
    EXPECT_EQ(cache->downloadsStarted(), 1);
    EXPECT_EQ(server.hits(QStringLiteral("/a.png")), 1);
    ASSERT_TRUE(cache->cached(url).has_value());
    EXPECT_EQ(cache->cached(url)->pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(ImageCacheTest, TheIndexSurvivesARestartAndServesFromDisk) {
    server.set(QStringLiteral("/a.png"), {200, pngBytes(Qt::blue)});
    const QString url = server.url(QStringLiteral("/a.png"));
    {
        auto cache = makeCache();
        ASSERT_TRUE(load(*cache, url));
    }
    auto again = makeCache();
    EXPECT_TRUE(again->isIndexed(url));
    EXPECT_TRUE(load(*again, url));
    EXPECT_EQ(again->downloadsStarted(), 0);
    EXPECT_EQ(server.hits(QStringLiteral("/a.png")), 1);
}

TEST_F(ImageCacheTest, RefusesWhatIsNotAPictureOrTooLargeOrNotAWebAddress) {
    auto cache = makeCache(NetworkImageCache::Limits{1000, 20000, 1 << 20, 1 << 20});
    server.set(QStringLiteral("/text"), {200, "hello", "text/plain"});
    server.set(QStringLiteral("/big.png"),
               {200, pngBytes(Qt::green, QSize(400, 400)) + QByteArray(5000, 'x')});
    server.set(QStringLiteral("/gone.png"), {404, "no"});
    EXPECT_FALSE(load(*cache, server.url(QStringLiteral("/text"))));
    EXPECT_FALSE(load(*cache, server.url(QStringLiteral("/big.png"))));
    EXPECT_FALSE(load(*cache, server.url(QStringLiteral("/gone.png"))));
    for (const QString& bad :
         {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://h/a.png"), QString()}) {
        EXPECT_FALSE(load(*cache, bad)) << bad.toStdString();
    }
    EXPECT_EQ(cache->downloadsStarted(), 3);
    EXPECT_FALSE(cache->isIndexed(server.url(QStringLiteral("/text"))));
}

TEST_F(ImageCacheTest, ADownloadThatNeverAnswersTimesOut) {
    server.set(QStringLiteral("/hang.png"), {200, {}, "image/png", true});
    auto cache = makeCache(NetworkImageCache::Limits{1 << 20, 200, 1 << 20, 1 << 20});
    EXPECT_FALSE(load(*cache, server.url(QStringLiteral("/hang.png"))));
    EXPECT_FALSE(cache->isDownloading(server.url(QStringLiteral("/hang.png"))));
}

TEST_F(ImageCacheTest, TheDiskStaysWithinItsBoundByDroppingTheOldest) {
    const QByteArray bytes = pngBytes(Qt::red, QSize(64, 64));
    server.set(QStringLiteral("/1.png"), {200, bytes});
    server.set(QStringLiteral("/2.png"), {200, bytes});
    auto cache = makeCache(NetworkImageCache::Limits{1 << 20, 20000, bytes.size() + 10, 1 << 20});
    ASSERT_TRUE(load(*cache, server.url(QStringLiteral("/1.png"))));
    ASSERT_TRUE(load(*cache, server.url(QStringLiteral("/2.png"))));
    EXPECT_FALSE(cache->isIndexed(server.url(QStringLiteral("/1.png"))));
    EXPECT_TRUE(cache->isIndexed(server.url(QStringLiteral("/2.png"))));
}

}  // namespace
