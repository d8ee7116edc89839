/*
 * Tests for the full-size image page opened by viewFullImage. The fixture sets Motion to instant,
 * installs a shared NetworkImageCache in a temporary folder, and points the page's save
 * directories at that folder, with a Downloads folder the case can remove. It places a Navigator
 * with a home page in a shown window and serves a green PNG at /pic. The cases cover which
 * addresses open the page, and file addresses opening only when GeneralAvatar's source records
 * that very file. They also cover the loaded and failed states, taps and zoom, how saves are named
 * and reported, and a save outliving its page. TearDown restores every global it set.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "local_http_server.h"
#include "ui/manual_clock.h"
#include "ui/motion.h"
#include "ui/navigator.h"
#include "ui/network_image_cache.h"
#include "ui/top_capsule.h"
#include "util/toast.h"
#include "widgets/general_avatar.h"
#include "widgets/network_image_full_page.h"
#include "widgets/zoomable_image.h"

namespace {

class FullImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Instant motion is set for the case and reset in TearDown.
        Motion::setInstant(true);
        QDir().mkpath(downloadsDir());
        // Heap-allocated and made shared. TearDown unsets the shared pointer before deleting the
        // cache, so the global never points at a freed cache.
        cache = new NetworkImageCache(dir.path() + QStringLiteral("/images"), NetworkImageCache::Limits{});
        NetworkImageCache::setShared(cache);
        // The first function gives the temporary folder. The second gives Downloads, or nothing
        // when hasDownloads is false. hasDownloads is read at each call, so a case can switch it
        // off before saving.
        NetworkImageFullPage::setSaveDirectories({[this] { return dir.path() + QStringLiteral("/cache"); },
                                                  [this]() -> std::optional<QString> {
                                                      if (!hasDownloads) {
                                                          return std::nullopt;
                                                      }
                                                      return downloadsDir();
                                                  }});
        window.resize(500, 400);
        nav = new Navigator(&window);
        nav->resize(500, 400);
        home = new QWidget();
        // With home pushed, a depth of 1 is the resting state, and a refused address must leave
        // the depth at 1.
        nav->push(home);
        window.show();
        // Other paths, such as /nothing and /gone.png, are never set. The 404 case relies on the
        // server answering 404 for them.
        server.set(QStringLiteral("/pic"), {200, pngBytes(Qt::green)});
    }
    void TearDown() override {
        // The save directories are global and the lambdas above capture this fixture, so they are
        // replaced before the fixture is destroyed.
        NetworkImageFullPage::setSaveDirectories(
            {[] { return QDir::tempPath(); }, []() -> std::optional<QString> { return std::nullopt; }});
        NetworkImageCache::setShared(nullptr);
        delete cache;
        Motion::setInstant(false);
    }

    QString downloadsDir() const { return dir.path() + QStringLiteral("/Downloads"); }
    QStringList saved() const { return QDir(downloadsDir()).entryList(QDir::Files); }
    QStringList temporary() const {
        return QDir(dir.path() + QStringLiteral("/cache")).entryList(QDir::Files);
    }
    // Empty when no capsule is showing.
    QString capsuleText() const { return currentTopCapsule() ? currentTopCapsule()->message() : QString(); }

    // Returns null when the address was refused and no full page was pushed.
    NetworkImageFullPage* open(const QString& path) {
        viewFullImage(home, server.url(path));
        return qobject_cast<NetworkImageFullPage*>(nav->top());
    }

    // save returns a task, and waitFor processes events until the task finishes.
    void saveAndWait(NetworkImageFullPage* page) { QCoro::waitFor(page->save()); }

    QTemporaryDir dir;
    LocalHttpServer server;
    NetworkImageCache* cache = nullptr;
    bool hasDownloads = true;
    QWidget window;
    Navigator* nav = nullptr;
    QWidget* home = nullptr;
};

// An empty address, a bare path and a file address with nothing recorded are each refused. Each
// leaves the depth at 1 and shows the same capsule.
TEST_F(FullImageTest, OnlyWebAddressesOpenThePage) {
    for (const QString& bad :
         {QString(), QStringLiteral("/Users/me/a.png"), QStringLiteral("file:///a.png")}) {
        viewFullImage(home, bad);
        EXPECT_EQ(nav->depth(), 1) << bad.toStdString();
        EXPECT_EQ(capsuleText(), QStringLiteral("Invalid image URL"));
    }
    // The test is on the first four letters: the secure scheme opens it too (port 1: nothing answers).
    viewFullImage(home, QStringLiteral("https://127.0.0.1:1/a.png"));
    // The page opens even though nothing answers, so opening does not wait for the picture to
    // arrive.
    EXPECT_EQ(nav->depth(), 2);
}

// A "file://" address opens the full-size view only when the core library recorded that very file for
// it (as it does for the avatars in its own store): the picture is that file, nothing is fetched, and
// saving copies it. Any other file address, and every other scheme, stays refused.
TEST_F(FullImageTest, AFileAddressOpensOnlyWhenTheCoreRecordedThatFile) {
    // GeneralAvatar's first source looks up this table by userAvatarPathKey of the address, and a
    // missing key means nothing is recorded.
    QHash<QString, QString> recorded;
    GeneralAvatar::setSources({[&recorded](const QString& key) -> std::optional<QString> {
                                   const auto it = recorded.constFind(key);
                                   return it == recorded.constEnd() ? std::nullopt : std::optional(*it);
                               },
                               nullptr});
    const QString store = dir.path() + QStringLiteral("/relay/avatars");
    QDir().mkpath(store);
    const QString picture = store + QStringLiteral("/a1b2.png");
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngBytes(Qt::blue));
    }
    const QString other = store + QStringLiteral("/c3d4.png");
    // other is a byte-identical copy inside the store, and outside is a copy outside it. link.png
    // sits in the store but points outside.
    QFile::copy(picture, other);
    const QString outside = dir.path() + QStringLiteral("/secret.png");
    QFile::copy(picture, outside);
    QFile::link(outside, store + QStringLiteral("/link.png"));
    const QString address = QUrl::fromLocalFile(picture).toString();
    struct Case {
        const char* name;
        QString address;
        QString record;  // the file the store keeps for the address; empty: none
        bool opens;
    };
    // Either the recorded file's canonical path matches the file the address resolves to, or the
    // address is refused. The dot-dot address resolves to a1b2.png and opens. link.png resolves to
    // secret.png, so it opens only when secret.png itself is recorded.
    const Case cases[] = {
        {"recorded", address, picture, true},
        {"not recorded", address, QString(), false},
        {"recorded as another file", address, other, false},
        {"through dot-dot", QUrl::fromLocalFile(store).toString() + QStringLiteral("/../avatars/a1b2.png"),
         picture, true},
        {"a link leading out, recorded as its target", QUrl::fromLocalFile(store + "/link.png").toString(),
         outside, true},
        {"a link leading out, recorded as the store's file",
         QUrl::fromLocalFile(store + "/link.png").toString(), picture, false},
        {"a host", QStringLiteral("file://example.test") + picture, picture, false},
        {"a query", address + QStringLiteral("?x=1"), picture, false},
        {"another scheme", QStringLiteral("ftp://127.0.0.1") + picture, picture, false},
        {"a bare path", picture, picture, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty table and from home, so nothing recorded or opened by the
        // previous case carries over.
        recorded.clear();
        if (!c.record.isEmpty()) {
            recorded.insert(userAvatarPathKey(c.address), c.record);
        }
        while (nav->depth() > 1) {
            nav->pop();
        }
        // Lets the events queued by the pops run before the next page is opened.
        QTest::qWait(0);
        viewFullImage(home, c.address);
        auto* page = qobject_cast<NetworkImageFullPage*>(nav->top());
        if (!c.opens) {
            EXPECT_EQ(page, nullptr);
            EXPECT_EQ(capsuleText(), QStringLiteral("Invalid image URL"));
            continue;
        }
        ASSERT_NE(page, nullptr);
        // localFile is compared with the canonical path of the record, so links and dot-dot are
        // resolved on both sides.
        EXPECT_EQ(page->localFile(), QFileInfo(c.record).canonicalFilePath());
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() != NetworkImageFullPage::State::Loading; }));
        EXPECT_EQ(page->state(), NetworkImageFullPage::State::Loaded);
        const QImage shown = page->grab().toImage();
        // Every file in these cases holds the same blue picture, so a blue centre shows the file
        // was drawn and not a placeholder.
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::blue));
    }
    // Saving copies the recorded file's bytes into Downloads under the temporary name.
    recorded.insert(userAvatarPathKey(address), picture);
    viewFullImage(home, address);
    auto* page = qobject_cast<NetworkImageFullPage*>(nav->top());
    ASSERT_NE(page, nullptr);
    // The saved name comes from the page's temporary name, not from a1b2.png.
    saveAndWait(page);
    const QStringList files = saved();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("temp_save_")) &&
                files[0].endsWith(QStringLiteral(".png")));
    QFile copy(downloadsDir() + QLatin1Char('/') + files[0]);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), pngBytes(Qt::blue));
    // The sources are global, so they are reset for later cases.
    GeneralAvatar::setSources({});
}

TEST_F(FullImageTest, ShowsThePictureAndABrokenSymbolWhenItCannotLoad) {
    // The spy is made before open, so a ready signal emitted early is still caught.
    QSignalSpy ready(cache, &NetworkImageCache::ready);
    NetworkImageFullPage* page = open(QStringLiteral("/pic"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->state(), NetworkImageFullPage::State::Loading);
    ASSERT_TRUE(ready.wait(5000)) << "the picture never arrived";
    EXPECT_EQ(page->state(), NetworkImageFullPage::State::Loaded);
    nav->pop();

    QSignalSpy failed(cache, &NetworkImageCache::failed);
    NetworkImageFullPage* broken = open(QStringLiteral("/nothing"));
    ASSERT_TRUE(failed.wait(5000)) << "the failure never arrived";
    EXPECT_EQ(broken->state(), NetworkImageFullPage::State::Failed);
    EXPECT_EQ(nav->top(), broken);
    // The symbol: 64 px, white.
    ZoomableImage* area = broken->imageArea();
    // The area is rendered onto black, so any pixel with red above 0 belongs to the symbol. Its
    // bounding box must have a longest side from 49 to 64, and its brightest red must be at least
    // 250.
    QImage drawn(area->size(), QImage::Format_ARGB32);
    drawn.fill(Qt::black);
    area->render(&drawn, {}, {}, QWidget::DrawChildren);
    QRect painted;
    int brightest = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (const int level = qRed(drawn.pixel(x, y)); level > 0) {
                painted |= QRect(x, y, 1, 1);
                brightest = std::max(brightest, level);
            }
        }
    }
    EXPECT_GT(std::max(painted.width(), painted.height()), 48) << "smaller than 64 px";
    EXPECT_LE(std::max(painted.width(), painted.height()), 64);
    EXPECT_GE(brightest, 250) << "not white";
}

TEST_F(FullImageTest, ASingleTapClosesAndADoubleTapResetsTheZoom) {
    ManualClock clock;
    NetworkImageFullPage* page = open(QStringLiteral("/pic"));
    ZoomableImage* area = page->imageArea();
    // 9 is clamped to kMaxScale.
    area->setScale(9);
    EXPECT_DOUBLE_EQ(area->scale(), ZoomableImage::kMaxScale);
    QTest::mouseDClick(area, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(area->scale(), 1.0);
    // Advancing past the tap window shows that the double tap did not also close the page.
    clock.advance(1000);
    EXPECT_EQ(nav->top(), page);

    QTest::mouseClick(area, Qt::LeftButton);
    EXPECT_EQ(nav->top(), page);  // waiting for a possible second tap
    // Once the clock passes the window with no second tap, the single tap counts and the page pops
    // back to home.
    clock.advance(1000);
    EXPECT_EQ(nav->top(), home);
}

TEST_F(FullImageTest, SavingWritesTheTempNameIntoDownloadsWithTheExtensionOfWhatTheBytesAre) {
    // PNG bytes are served behind a .jpg address, and the saved file takes .png from the bytes.
    server.set(QStringLiteral("/photo.jpg"), {200, pngBytes(Qt::blue)});
    NetworkImageFullPage* page = open(QStringLiteral("/photo.jpg"));
    saveAndWait(page);
    QStringList files = saved();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("temp_save_")));
    EXPECT_TRUE(files[0].endsWith(QStringLiteral(".png")));
    EXPECT_EQ(capsuleText(), QStringLiteral("Saved to downloads: ") + files[0]);
    // The temporary file no longer exists once the save has finished.
    EXPECT_TRUE(temporary().isEmpty());

    // The address's own suffix says nothing: a JPEG behind ".sh" is saved as ".jpg".
    QImage photo(8, 8, QImage::Format_RGB32);
    photo.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "JPG"));
    server.set(QStringLiteral("/run.sh"), {200, jpeg});
    viewFullImage(home, server.url(QStringLiteral("/run.sh")));
    saveAndWait(qobject_cast<NetworkImageFullPage*>(nav->top()));
    files = saved();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.filter(QStringLiteral(".jpg")).size(), 1);
    EXPECT_TRUE(files.filter(QStringLiteral(".sh")).isEmpty());
}

TEST_F(FullImageTest, BytesThatAreNotAPictureAreNotSaved) {
    // A shell script is served as image/png. The bytes fail to decode, so nothing reaches
    // Downloads and the temporary file is removed.
    server.set(QStringLiteral("/avatar.png"), {200, "#!/bin/sh\necho hi\n", "image/png"});
    NetworkImageFullPage* page = open(QStringLiteral("/avatar.png"));
    saveAndWait(page);
    EXPECT_EQ(capsuleText(), QStringLiteral("Save error: Image load failed"));
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_TRUE(temporary().isEmpty());
}

TEST_F(FullImageTest, AnHttpErrorIsReportedAndWritesNothing) {
    NetworkImageFullPage* page = open(QStringLiteral("/gone.png"));
    saveAndWait(page);
    EXPECT_EQ(capsuleText(), QStringLiteral("Download failed: HTTP 404"));
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_TRUE(temporary().isEmpty());
}

TEST_F(FullImageTest, WithoutADownloadsFolderNothingIsCopiedOrShownAndTheTempFileGoes) {
    // With no Downloads folder, the capsule is left at the start message, nothing is copied, and
    // the temporary file is still removed.
    hasDownloads = false;
    NetworkImageFullPage* page = open(QStringLiteral("/pic"));
    saveAndWait(page);
    EXPECT_EQ(capsuleText(), QStringLiteral("Starting download..."));
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_TRUE(temporary().isEmpty());
}

TEST_F(FullImageTest, ASaveThatOutlivesItsPageFinishesWithoutReporting) {
    NetworkImageFullPage* page = open(QStringLiteral("/pic"));
    // The task keeps running after its page is popped. It still writes the file but leaves the
    // capsule at the start message.
    auto task = page->save();
    nav->pop();
    QCoro::waitFor(task);
    EXPECT_EQ(capsuleText(), QStringLiteral("Starting download..."));
    EXPECT_EQ(saved().size(), 1);
}

}  // namespace
