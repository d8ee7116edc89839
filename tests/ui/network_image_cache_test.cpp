/*
 * Tests for NetworkImageCache, run against a LocalHttpServer and a temporary folder. Each case
 * sets what the server answers, builds a cache with the Limits it needs, and drives fetches
 * through load, which runs an event loop until the cache signals ready or failed for that address.
 * The cases cover a shared download, the on-disk index surviving a restart, clearing and closing,
 * refusals, timeouts, the disk and concurrency bounds, file modes and decode size. A parameterised
 * suite sends each picture kind through both the cache and the static decode, and expects both to
 * give the same verdict.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <ostream>

#include "local_http_server.h"
#include "ui/network_image_cache.h"

namespace {

// Bounds each wait in load at 20 seconds, well above the 200 and 300 used in the Limits of the
// hanging-download cases below.
constexpr int kGuardMs = 20000;

class ImageCacheTest : public ::testing::Test {
protected:
    // Every cache lives in the fixture's one temporary folder, so a second cache made in the same
    // case finds the files and index of the first.
    std::unique_ptr<NetworkImageCache> makeCache(NetworkImageCache::Limits limits = {}) {
        return std::make_unique<NetworkImageCache>(dir.path(), limits);
    }

    // Fetches and runs the event loop until the cache answers for `url`; true when it was ready.
    static bool load(NetworkImageCache& cache, const QString& url) {
        // Stays empty until the cache answers for this address. Signals for other addresses from
        // the same cache are ignored by the url checks below.
        std::optional<bool> outcome;
        QEventLoop loop;
        // The loop is the connection's context, so both connections end when the loop is destroyed
        // on return, and a later signal cannot write to these dead locals.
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
        // fetch may answer before returning, for example when it refuses an address. A quit()
        // issued before exec() does not stop the loop that exec() then starts, so the loop is run
        // only when no answer has come yet.
        if (!outcome) {
            // A cache that never answers fails the case instead of hanging it.
            QTimer::singleShot(kGuardMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        EXPECT_TRUE(outcome.has_value()) << "no answer for " << url.toStdString();
        // A missing answer counts as a refusal, after the expectation above has already reported
        // it.
        return outcome.value_or(false);
    }

    QTemporaryDir dir;
    LocalHttpServer server;
};

// Both fetches are made before any event-loop turn. The second joins the first, so only one
// download starts. The third fetch, made inside load, joins it as well, and the server sees a
// single hit.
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

// The inner scope destroys the first cache before the second is built. The second must then read
// the index from disk, so it reports the address as indexed before any fetch and answers from
// disk. It starts no download, and the server keeps the single hit from the first load.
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

// An account being wiped: the cache, once cleared, keeps nothing of what was under way, and while
// closed it fetches nothing.
TEST_F(ImageCacheTest, AClearedCacheKeepsNoDecodeUnderWayAndAClosedOneFetchesNothing) {
    server.set(QStringLiteral("/seen.png"), {200, pngBytes(Qt::red)});
    server.set(QStringLiteral("/next.png"), {200, pngBytes(Qt::blue)});
    const QString seen = server.url(QStringLiteral("/seen.png"));
    const QString next = server.url(QStringLiteral("/next.png"));
    // A throwaway cache puts "seen" on disk and is destroyed at the end of this statement. The
    // cache made next finds "seen" indexed, so its fetch below decodes from disk instead of
    // downloading.
    ASSERT_TRUE(load(*makeCache(), seen));
    auto cache = makeCache();
    // Records every ready signal from here on, including any that would arrive late for "seen".
    QSignalSpy ready(cache.get(), &NetworkImageCache::ready);
    cache->fetch(seen);  // decoded from disk on a worker, answered later
    // Clears while the decode of "seen" is still under way.
    cache->clear();
    // Started after the decode above, so answered after it.
    ASSERT_TRUE(load(*cache, next));
    // The late decode must neither fill the memory cache nor emit ready, and the index must also
    // be emptied.
    EXPECT_FALSE(cache->cached(seen).has_value());
    for (const QList<QVariant>& signal : ready) {
        EXPECT_NE(signal.at(0).toString().toStdString(), seen.toStdString()) << "answered after the clear";
    }
    EXPECT_FALSE(cache->isIndexed(seen));

    // While closed, fetch starts nothing. The count stays at 1, the download of "next" made above.
    // Reopening lets the same address load again.
    cache->clear();
    cache->setClosed(true);
    cache->fetch(next);
    EXPECT_FALSE(cache->isDownloading(next));
    EXPECT_EQ(cache->downloadsStarted(), 1);
    cache->setClosed(false);
    EXPECT_TRUE(load(*cache, next));
}

TEST_F(ImageCacheTest, RefusesWhatIsNotAPictureOrTooLargeOrNotAWebAddress) {
    // The first Limits field is 1000 here, far below the 5000 padding bytes of big.png. The other
    // fields stay large, so only that field separates big.png from an accepted picture.
    auto cache = makeCache(NetworkImageCache::Limits{1000, 20000, 1 << 20, 1 << 20});
    server.set(QStringLiteral("/text"), {200, "hello", "text/plain"});
    server.set(QStringLiteral("/big.png"),
               {200, pngBytes(Qt::green, QSize(400, 400)) + QByteArray(5000, 'x')});
    server.set(QStringLiteral("/gone.png"), {404, "no"});
    EXPECT_FALSE(load(*cache, server.url(QStringLiteral("/text"))));
    EXPECT_FALSE(load(*cache, server.url(QStringLiteral("/big.png"))));
    EXPECT_FALSE(load(*cache, server.url(QStringLiteral("/gone.png"))));
    // None of these addresses reaches the server. The count of 3 below is exactly the three served
    // paths, which shows the file, ftp and empty addresses are refused before any download starts.
    for (const QString& bad :
         {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://h/a.png"), QString()}) {
        EXPECT_FALSE(load(*cache, bad)) << bad.toStdString();
    }
    EXPECT_EQ(cache->downloadsStarted(), 3);
    // A refused body is not indexed.
    EXPECT_FALSE(cache->isIndexed(server.url(QStringLiteral("/text"))));
}

TEST_F(ImageCacheTest, ADownloadThatNeverAnswersTimesOut) {
    // /hang.png is served with the fourth response field set. With the second Limits field at 200,
    // load must still see failed within kGuardMs, and the address no longer counts as downloading
    // afterwards.
    server.set(QStringLiteral("/hang.png"), {200, {}, "image/png", true});
    auto cache = makeCache(NetworkImageCache::Limits{1 << 20, 200, 1 << 20, 1 << 20});
    EXPECT_FALSE(load(*cache, server.url(QStringLiteral("/hang.png"))));
    EXPECT_FALSE(cache->isDownloading(server.url(QStringLiteral("/hang.png"))));
}

TEST_F(ImageCacheTest, TheDiskStaysWithinItsBoundByDroppingTheOldest) {
    const QByteArray bytes = pngBytes(Qt::red, QSize(64, 64));
    server.set(QStringLiteral("/1.png"), {200, bytes});
    server.set(QStringLiteral("/2.png"), {200, bytes});
    // The disk bound is one picture plus 10 bytes. Storing the second picture pushes the total
    // over the bound, so the older first picture is dropped and the newer one stays.
    auto cache = makeCache(NetworkImageCache::Limits{1 << 20, 20000, bytes.size() + 10, 1 << 20});
    ASSERT_TRUE(load(*cache, server.url(QStringLiteral("/1.png"))));
    ASSERT_TRUE(load(*cache, server.url(QStringLiteral("/2.png"))));
    EXPECT_FALSE(cache->isIndexed(server.url(QStringLiteral("/1.png"))));
    EXPECT_TRUE(cache->isIndexed(server.url(QStringLiteral("/2.png"))));
}

TEST_F(ImageCacheTest, OnlyAFewDownloadsRunAtOnce) {
    server.set(QStringLiteral("/hang.png"), {200, {}, "image/png", true});
    server.set(QStringLiteral("/a.png"), {200, pngBytes(Qt::red)});
    NetworkImageCache::Limits limits{1 << 20, 300, 1 << 20, 1 << 20};
    // With one slot, the hanging download holds the slot and "a" has to wait.
    limits.maxConcurrentDownloads = 1;
    auto cache = makeCache(limits);
    const QString hang = server.url(QStringLiteral("/hang.png"));
    const QString a = server.url(QStringLiteral("/a.png"));
    cache->fetch(hang);
    cache->fetch(a);
    EXPECT_EQ(cache->downloadsStarted(), 1) << "the second waits for the first";
    // A queued address already counts as downloading, although its download has not started.
    EXPECT_TRUE(cache->isDownloading(a));
    // load's own fetch of "a" joins the queued one. It is answered only after the hanging download
    // ends, with the second Limits field at 300, which frees the slot and brings the count to 2.
    EXPECT_TRUE(load(*cache, a)) << "and starts once the first has ended";
    EXPECT_EQ(cache->downloadsStarted(), 2);
}

TEST_F(ImageCacheTest, TheFolderAndItsFilesAreOnlyOurs) {
    server.set(QStringLiteral("/a.png"), {200, pngBytes(Qt::red)});
    // The folder does not exist beforehand, so the cache itself creates it and sets its mode.
    const QString folder = dir.filePath(QStringLiteral("network_images"));
    NetworkImageCache cache(folder, {});
    ASSERT_TRUE(load(cache, server.url(QStringLiteral("/a.png"))));
    // Returns the permission bits. A failed stat gives 0777, so a missing path fails the checks
    // instead of passing them.
    const auto mode = [](const QString& p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_mode & 0777 : 0777u;
    };
    EXPECT_EQ(mode(folder), 0700u);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& f : files) {
        EXPECT_EQ(mode(folder + QLatin1Char('/') + f), 0600u) << f.toStdString();
    }
}

// The longest side is scaled to maxDecodeSide and the aspect ratio is kept: 400 x 200 becomes 100
// x 50.
TEST_F(ImageCacheTest, APictureIsDecodedNoLargerThanItIsShown) {
    server.set(QStringLiteral("/wide.png"), {200, pngBytes(Qt::blue, QSize(400, 200))});
    NetworkImageCache::Limits limits;
    limits.maxDecodeSide = 100;
    auto cache = makeCache(limits);
    const QString url = server.url(QStringLiteral("/wide.png"));
    ASSERT_TRUE(load(*cache, url));
    EXPECT_EQ(cache->cached(url)->size(), QSize(100, 50));
}

// PNG's chunk checksum (CRC-32, reflected, polynomial 0xEDB88320).
quint32 crc32Of(const QByteArray& data) {
    // Starts from all ones and XORs each byte in. The term (0u - (crc & 1u)) is all ones when the
    // low bit is set and zero otherwise, so the polynomial is applied without a branch. The result
    // is inverted at the end.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A PNG whose header declares width x height, with almost no data behind it: a small download that
// would ask for gigabytes when decoded.
QByteArray declaredPng(quint32 width, quint32 height) {
    // A PNG chunk is a big-endian length that counts only the data, then the type and the data,
    // then a CRC taken over the type and data but not the length.
    const auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray body = QByteArray(type, 4) + data;
        QByteArray out;
        const quint32 length = static_cast<quint32>(data.size());
        out.append(char(length >> 24))
            .append(char(length >> 16))
            .append(char(length >> 8))
            .append(char(length));
        out += body;
        const quint32 crc = crc32Of(body);
        out.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
        return out;
    };
    QByteArray header;
    // IHDR begins with the width, then the height, each as a big-endian 32-bit value.
    for (quint32 v : {width, height}) {
        header.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    }
    // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace, each set to 0.
    // A decoder would need 4 bytes per pixel: 7000 x 7000 comes to 196,000,000 bytes.
    header.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    // 64 KiB of zeros compresses to a few hundred bytes and is far less pixel data than the header
    // declares.
    QByteArray zeros(64 * 1024, '\0');
    const QByteArray packed = qCompress(zeros).mid(4);  // the zlib stream without Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) +
           chunk("IEND", {});
}

// Bytes a web server could answer for an avatar or a preview. Only PNG, JPEG, GIF and WebP within
// the pixel bound are pictures to the cache.
struct ServedPicture {
    // Used both for the test's name and by PrintTo.
    const char* name;
    // Made when the case runs, so a format this Qt cannot write yields empty bytes and the case is
    // skipped instead of failing.
    std::function<QByteArray()> bytes;
    bool accepted;
};

// Lets gtest print a parameter by its name instead of dumping its bytes.
void PrintTo(const ServedPicture& p, std::ostream* os) {
    *os << p.name;
}

// The case below takes an empty result to mean that Qt has no writer for the format.
QByteArray encoded(const char* format, QSize size = QSize(16, 16)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class ServedPictureTest : public ImageCacheTest, public ::testing::WithParamInterface<ServedPicture> {};

TEST_P(ServedPictureTest, IsShownOnlyWhenItIsAPictureOfAnAcceptedKind) {
    const QByteArray bytes = GetParam().bytes();
    if (bytes.isEmpty()) {
        GTEST_SKIP() << "this Qt cannot write the format";
    }
    // Every kind is served as image/png, so the cache cannot decide from the content type and must
    // judge the bytes themselves.
    server.set(QStringLiteral("/p"), {200, bytes, "image/png"});
    auto cache = makeCache();
    EXPECT_EQ(load(*cache, server.url(QStringLiteral("/p"))), GetParam().accepted);
    // The static decode with default Limits must reach the same verdict as the cache.
    EXPECT_EQ(NetworkImageCache::decode(bytes, {}).has_value(), GetParam().accepted);
}

// The last argument names each case after its parameter, for example Kinds/ServedPictureTest.Png.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ServedPictureTest,
    ::testing::Values(
        ServedPicture{"Png", [] { return pngBytes(Qt::red); }, true},
        ServedPicture{"Jpeg", [] { return encoded("JPG"); }, true},
        // Qt writes no GIF: a 1 x 1 one, byte for byte.
        ServedPicture{"Gif",
                      [] {
                          // The length 43 is given explicitly so the zero bytes inside the literal
                          // are kept.
                          return QByteArray(
                              "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!"
                              "\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
                              "\x00\x02\x02D\x01\x00;",
                              43);
                      },
                      true},
        ServedPicture{"Webp", [] { return encoded("WEBP"); }, true},
        // SVG draws images from any path it names, the local disk included.
        ServedPicture{"SvgWithALocalHref",
                      [] {
                          return QByteArray(
                              "<svg xmlns='http://www.w3.org/2000/svg' "
                              "xmlns:xlink='http://www.w3.org/1999/xlink' width='16' height='16'>"
                              "<image xlink:href='/etc/hostname' width='16' height='16'/></svg>");
                      },
                      false},
        ServedPicture{"Tiff", [] { return encoded("TIFF"); }, false},
        ServedPicture{"Bmp", [] { return encoded("BMP"); }, false},
        // 7000 x 7000 declared in a few hundred bytes: under Qt's own allocation limit, over ours.
        ServedPicture{"DecompressionBomb", [] { return declaredPng(7000, 7000); }, false}),
    [](const ::testing::TestParamInfo<ServedPicture>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A whole picture that decodes is still refused when its declared pixels pass the bound, by the
// decoder and by the cache that serves it; one at the bound is shown.
TEST_F(ImageCacheTest, ADecodablePictureOverThePixelBoundIsRefused) {
    // 300 x 200 gives 60,000 pixels.
    const QByteArray picture = encoded("PNG", QSize(300, 200));  // 60,000 pixels
    // Qt decodes the picture on its own, so a refusal can come only from the pixel bound.
    ASSERT_FALSE(QImage::fromData(picture).isNull());
    struct Case {
        qint64 bound;
        bool shown;
    } cases[] = {{59'999, false}, {60'000, true}};
    for (const Case& c : cases) {
        NetworkImageCache::Limits limits;
        limits.maxSourcePixels = c.bound;
        EXPECT_EQ(NetworkImageCache::decode(picture, limits).has_value(), c.shown) << c.bound;
        // Each bound gets its own path and a fresh cache, so the second case cannot be served from
        // what the first left in the shared folder.
        const QString path = QStringLiteral("/p%1.png").arg(c.bound);
        server.set(path, {200, picture, "image/png"});
        auto cache = makeCache(limits);
        EXPECT_EQ(load(*cache, server.url(path)), c.shown) << c.bound;
    }
}

}  // namespace
