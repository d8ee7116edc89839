#include <gtest/gtest.h>

#include <QEventLoop>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "await_task.h"
#include "local_http_server.h"
#include "painted_avatar_row.h"
#include "ui/motion.h"
#include "ui/navigator.h"
#include "ui/network_image_cache.h"
#include "widgets/avatar_painter.h"
#include "widgets/general_avatar.h"
#include "widgets/media/image_decoder.h"
#include "widgets/network_image_full_page.h"

namespace {

template <typename F>
AvatarOptions options(F change) {
    AvatarOptions o;
    change(o);
    return o;
}

TEST(AvatarColor, IsTheSeedsHueAtSaturation60AndLightness50) {
    // The empty seed hashes to 1: hue 1.
    EXPECT_EQ(avatarColor(QString()), QColor(204, 54, 51));
    EXPECT_EQ(avatarColor(QStringLiteral("a")), QColor(128, 204, 51));         // hue 90
    EXPECT_EQ(avatarColor(QStringLiteral("user_123")), QColor(51, 204, 102));  // hue 140
}

TEST(InitialLetter, IsTheFirstGraphemeUpperCased) {
    EXPECT_EQ(initialLetter(QString()), QStringLiteral("?"));
    EXPECT_EQ(initialLetter(QStringLiteral("bob")), QStringLiteral("B"));
    EXPECT_EQ(initialLetter(QStringLiteral("\u00e9lise")), QStringLiteral("\u00c9"));
    EXPECT_EQ(initialLetter(QStringLiteral("e\u0301lise")), QStringLiteral("E\u0301"));
    EXPECT_EQ(initialLetter(QStringLiteral("🇯🇵 Tokyo")), QStringLiteral("🇯🇵"));
    EXPECT_EQ(userAvatarPathKey(QStringLiteral("http://h/a.png")),
              QStringLiteral("userAvatarPath:http://h/a.png"));
}

class AvatarTest : public ::testing::Test {
protected:
    void SetUp() override {
        Motion::setInstant(true);
        cache = new NetworkImageCache(dir.path() + QStringLiteral("/images"), NetworkImageCache::Limits{});
        NetworkImageCache::setShared(cache);
        GeneralAvatar::setSources(AvatarSources{[this](const QString& key) -> std::optional<QString> {
                                                    reads << key;
                                                    return recorded.value(key);
                                                },
                                                [this](const QString& address) { downloads << address; }});
        server.set(QStringLiteral("/a.png"), {200, pngBytes(Qt::red)});
    }
    void TearDown() override {
        GeneralAvatar::setSources({});
        NetworkImageCache::setShared(nullptr);
        delete cache;
        Motion::setInstant(false);
    }

    // A picture file of one colour, recorded by the store as the downloaded avatar of `url`.
    QString recordPicture(const QString& url, const QString& name, QSize size, QColor color) {
        const QString file = dir.path() + QLatin1Char('/') + name;
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        EXPECT_TRUE(image.save(file));
        recorded.insert(userAvatarPathKey(url), file);
        return file;
    }

    // Runs the event loop until the cache answers, either way; a cache that never answers fails the
    // case instead of hanging it.
    void waitForImage() {
        QEventLoop loop;
        bool answered = false;
        const auto done = [&] {
            answered = true;
            loop.quit();
        };
        QObject::connect(cache, &NetworkImageCache::ready, &loop, done);
        QObject::connect(cache, &NetworkImageCache::failed, &loop, done);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(answered) << "the image cache never answered";
    }

    QTemporaryDir dir;
    LocalHttpServer server;
    NetworkImageCache* cache = nullptr;
    QHash<QString, QString> recorded;
    QStringList reads;
    QStringList downloads;
};

TEST_F(AvatarTest, WithoutAnAddressShowsTheInitialOnItsColourAndIsNotTappable) {
    GeneralAvatar avatar(QString(), QStringLiteral("g1"), QStringLiteral("team"),
                         options([](AvatarOptions& o) { o.isGroup = true; }));
    EXPECT_EQ(avatar.shown(), GeneralAvatar::Shown::Initial);
    EXPECT_EQ(avatar.initial(), QStringLiteral("T"));
    EXPECT_EQ(avatar.color(), avatarColor(QStringLiteral("g1")));
    EXPECT_FALSE(avatar.isTappable());
    EXPECT_TRUE(avatar.hasBadge());
    EXPECT_EQ(avatar.badgeIconSize(), 12);
    EXPECT_EQ(avatar.size(), QSize(40, 40));
    EXPECT_TRUE(reads.isEmpty());
    EXPECT_TRUE(downloads.isEmpty());
    // The disc really is drawn in the seed's colour.
    const QImage drawn = avatar.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(8, 20).rgb(), avatarColor(QStringLiteral("g1")).rgb());
}

TEST_F(AvatarTest, ShowsTheNetworkPictureAndAsksForADownloadUntilTheCoreRecordedAFile) {
    const QString url = server.url(QStringLiteral("/a.png"));
    GeneralAvatar first(url, QStringLiteral("u1"), QStringLiteral("Ann"));
    EXPECT_EQ(reads, QStringList{userAvatarPathKey(url)});
    EXPECT_EQ(downloads, QStringList{url});
    EXPECT_EQ(first.shown(), GeneralAvatar::Shown::NetworkLoading);
    waitForImage();
    EXPECT_EQ(first.shown(), GeneralAvatar::Shown::NetworkImage);

    // The core library stored the file: the next build shows it and asks nothing.
    const QString file = dir.path() + QStringLiteral("/local.png");
    QImage blue(8, 8, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(file));
    recorded.insert(userAvatarPathKey(url), file);
    downloads.clear();
    first.rebuild();
    // Decoded off the GUI thread: the coloured disc stands in until then.
    EXPECT_EQ(first.shown(), GeneralAvatar::Shown::LocalLoading);
    ASSERT_TRUE(testing_support::spinUntil([&] { return first.shown() == GeneralAvatar::Shown::LocalFile; }));
    EXPECT_TRUE(downloads.isEmpty());
    // A rebuilt screen finds the decoded picture at once, without the stand-in.
    GeneralAvatar again(url, QStringLiteral("u1"), QStringLiteral("Ann"));
    EXPECT_EQ(again.shown(), GeneralAvatar::Shown::LocalFile);

    // The file went away (cache cleared): back to the network picture and a new download request.
    QFile::remove(file);
    GeneralAvatar second(url, QStringLiteral("u1"), QStringLiteral("Ann"));
    EXPECT_EQ(downloads, QStringList{url});
    EXPECT_EQ(second.shown(), GeneralAvatar::Shown::NetworkImage);  // decoded copy kept in memory
    EXPECT_EQ(server.hits(QStringLiteral("/a.png")), 1);
}

TEST_F(AvatarTest, APaintedRowAsksOnceAndAgainWhenTheRecordedFileHasGone) {
    const QString url = server.url(QStringLiteral("/row.png"));
    server.set(QStringLiteral("/row.png"), {200, pngBytes(Qt::green)});
    avatarPicture(url, 40);
    avatarPicture(url, 40);
    EXPECT_EQ(downloads, QStringList{url}) << "a row that paints again asks nothing more";

    const QString file = dir.path() + QStringLiteral("/row-local.png");
    QImage blue(8, 8, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(file));
    recorded.insert(userAvatarPathKey(url), file);
    downloads.clear();
    EXPECT_TRUE(avatarPicture(url, 40).isNull()) << "decoded off the GUI thread, not during the paint";
    ASSERT_TRUE(testing_support::spinUntil([&] { return !avatarPicture(url, 40).isNull(); }));
    EXPECT_TRUE(downloads.isEmpty());

    // The core's cache was cleared: the row asks for the picture once more, then waits for it.
    QFile::remove(file);
    avatarPicture(url, 40);
    avatarPicture(url, 40);
    EXPECT_EQ(downloads, QStringList{url});
}

// A row whose download failed (started offline, or the server failed once) asks the core library again
// at its first paint after the answer, and tries the network picture again with it; while the download
// is under way, repaints ask nothing and fetch nothing.
TEST_F(AvatarTest, APaintedRowAsksAgainOnceAFailedDownloadHasEnded) {
    const QString path = QStringLiteral("/flaky.png");
    const QString url = server.url(path);
    server.set(path, {500, "busy", "text/plain", false});
    EXPECT_TRUE(avatarPicture(url, 40).isNull());
    waitForImage();
    EXPECT_TRUE(avatarPicture(url, 40).isNull());
    EXPECT_EQ(downloads, QStringList{url});
    EXPECT_EQ(server.hits(path), 1) << "a failed picture was fetched again at a repaint";

    server.set(path, {200, pngBytes(Qt::green)});
    GeneralAvatar::downloadFinished(url, false);
    EXPECT_TRUE(avatarPicture(url, 40).isNull());
    EXPECT_EQ(downloads, (QStringList{url, url}));
    waitForImage();
    const QPixmap shown = avatarPicture(url, 40);
    ASSERT_FALSE(shown.isNull()) << "the row kept the failure";
    EXPECT_EQ(shown.toImage().pixelColor(20, 20), QColor(Qt::green));
    EXPECT_EQ(downloads, (QStringList{url, url}));
}

// A painted row whose local picture is still decoding draws the initial, and the widget it painted on
// is repainted with the picture once the decode lands; a widget that went first is left alone.
TEST_F(AvatarTest, APaintedRowIsRepaintedWhenItsLocalPictureIsDecoded) {
    const QString url = QStringLiteral("http://127.0.0.1:1/rowpaint.png");
    recordPicture(url, QStringLiteral("rowpaint.png"), QSize(64, 64), Qt::green);

    auto* gone = new PaintedAvatarRow;
    gone->address = url;
    gone->resize(40, 40);
    PaintedAvatarRow row;
    row.resize(40, 40);
    row.show();
    testing_support::drainEvents();
    row.address = url;
    gone->repaint();
    row.repaint();
    EXPECT_FALSE(row.paintedPicture) << "decoded off the GUI thread, not during the paint";
    delete gone;
    ASSERT_TRUE(testing_support::spinUntil([&] { return row.paintedPicture; }))
        << "nothing repainted the row once its picture was there";
    EXPECT_EQ(row.grab().toImage().pixelColor(20, 20), QColor(Qt::green));
    EXPECT_TRUE(downloads.isEmpty());
}

// An avatar that goes while its local file decodes, or that is rebuilt meanwhile, is never touched by
// the late result (the sanitisers see a touch of a dead one).
TEST_F(AvatarTest, ALateDecodeReachesNeitherAGoneAvatarNorANewerRebuild) {
    const QString url = QStringLiteral("http://127.0.0.1:1/late.png");
    const QString file = recordPicture(url, QStringLiteral("late.png"), QSize(1600, 1200), Qt::blue);

    auto* gone = new GeneralAvatar(url, QStringLiteral("u"), QStringLiteral("Ann"));
    EXPECT_EQ(gone->shown(), GeneralAvatar::Shown::LocalLoading);
    delete gone;

    GeneralAvatar kept(url, QStringLiteral("u"), QStringLiteral("Ann"),
                       options([](AvatarOptions& o) { o.radius = 30; }));
    EXPECT_EQ(kept.shown(), GeneralAvatar::Shown::LocalLoading);
    // The store now records no file: the rebuild shows the network picture, and the decode started for
    // the first build must not put the old file back when it lands.
    recorded.remove(userAvatarPathKey(url));
    kept.rebuild();
    EXPECT_EQ(kept.shown(), GeneralAvatar::Shown::NetworkLoading);
    ASSERT_TRUE(
        testing_support::spinUntil([&] { return !ImageDecoder::cachedCover(file, QSize(60, 60)).isNull(); }));
    testing_support::drainEvents();
    EXPECT_NE(kept.shown(), GeneralAvatar::Shown::LocalFile);
}

TEST_F(AvatarTest, AFailedLoadFallsBackToTheInitialAtTheDefaultRadius) {
    GeneralAvatar avatar(server.url(QStringLiteral("/missing.png")), QStringLiteral("u2"),
                         QStringLiteral("zed"), options([](AvatarOptions& o) { o.radius = 30; }));
    EXPECT_EQ(avatar.discRadius(), 30);
    waitForImage();
    EXPECT_EQ(avatar.shown(), GeneralAvatar::Shown::Initial);
    EXPECT_EQ(avatar.discRadius(), GeneralAvatar::kDefaultRadius);
    EXPECT_EQ(avatar.initial(), QStringLiteral("Z"));
}

// The group badge sits on the corner of the disc as drawn, the smaller fallback disc's too.
TEST_F(AvatarTest, AGroupsBadgeStaysOnTheFallbackDiscsCorner) {
    GeneralAvatar avatar(server.url(QStringLiteral("/missing.png")), QStringLiteral("g2"),
                         QStringLiteral("hikers"), options([](AvatarOptions& o) {
                             o.radius = 30;
                             o.isGroup = true;
                         }));
    waitForImage();
    ASSERT_EQ(avatar.shown(), GeneralAvatar::Shown::Initial);
    QImage drawn(avatar.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    avatar.render(&drawn, {}, {}, QWidget::DrawChildren);
    // The default disc spans 10..50 of the 60 px view; its badge ends where the disc ends.
    EXPECT_EQ(drawn.pixelColor(56, 56).alpha(), 0) << "the badge was left at the view's corner";
    EXPECT_EQ(drawn.pixelColor(45, 46).alpha(), 255) << "the badge, outside the disc";
}

TEST_F(AvatarTest, TapsOpenTheFullPictureUnlessTheCallerSaysOtherwise) {
    QWidget window;
    window.resize(400, 400);
    auto* nav = new Navigator(&window);
    nav->resize(400, 400);
    auto* page = new QWidget();
    nav->push(page);
    window.show();
    const QString url = server.url(QStringLiteral("/a.png"));

    int taps = 0;
    auto* own = new GeneralAvatar(url, QStringLiteral("u"), QStringLiteral("n"),
                                  options([&](AvatarOptions& o) { o.onTap = [&] { ++taps; }; }), page);
    QTest::mouseClick(own, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(nav->depth(), 1);

    auto* still = new GeneralAvatar(url, QStringLiteral("u"), QStringLiteral("n"),
                                    options([](AvatarOptions& o) { o.viewAvatar = false; }), page);
    EXPECT_FALSE(still->isTappable());
    QTest::mouseClick(still, Qt::LeftButton);
    EXPECT_EQ(nav->depth(), 1);

    auto* viewer = new GeneralAvatar(url, QStringLiteral("u"), QStringLiteral("n"), AvatarOptions{}, page);
    QTest::mouseClick(viewer, Qt::LeftButton);
    ASSERT_EQ(nav->depth(), 2);
    auto* full = qobject_cast<NetworkImageFullPage*>(nav->top());
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->url(), url);
}

}  // namespace
