#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QtEndian>
#include <optional>

#include "answering_fake_handler.h"
#include "await_task.h"
#include "common/event_bus.h"
#include "common/global.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "libso/handler_async.h"
#include "pages/media/full_screen_gallery_page.h"
#include "platform/screen_capture_protection.h"
#include "ui/action_snack_bar.h"
#include "ui/navigator.h"
#include "ui/top_capsule.h"
#include "util/local_paths.h"
#include "util/reveal_file.h"
#include "util/toast.h"
#include "widgets/media/asset_image_widget.h"
#include "widgets/media/gallery_image.h"
#include "widgets/media/image_decoder.h"
#include "widgets/media/media_save.h"
#include "widgets/zoomable_image.h"

namespace {

constexpr char kMe[] = "u-me";

// An account folder with pictures in it, a window with a navigator, and a Downloads folder.
class ImageViews : public ::testing::Test {
public:
    void SetUp() override {
        support = dir.path() + "/support";
        setAccountDirsSource([] { return support; }, [] { return QString(kMe); });
        Global::currentUserId = kMe;
        downloads = dir.path() + "/Downloads";
        setMediaDownloadsDirectory([this]() -> std::optional<QString> { return downloads; });
        core = std::make_shared<AnsweringFakeHandler>();
        installHandler(core);
        ImageDecoder::clearCache();
        ScreenCaptureProtection::reset();
        window.resize(900, 700);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        host = new QWidget();
        navigator->push(host);
        window.show();
        testing_support::drainEvents();
    }
    void TearDown() override {
        setAccountDirsSource(nullptr, nullptr);
        setMediaDownloadsDirectory(nullptr);
        testing_support::spinUntil([] { return HandlerAsync::pendingCount() == 0; }, 2000);
    }

    // Writes a picture file as the core library would keep it for `fileId`.
    QString picture(const QString& fileId, const QString& ext, QSize size, const char* format = "PNG") {
        const QString path = localFilePath(fileId) + ext;
        QDir().mkpath(QFileInfo(path).path());
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    Message image(const QString& id, const QString& fileId, const QString& status, bool own = false,
                  int burnTtl = 0, const QString& ext = ".png") {
        Message m;
        m.clientMessageId = id;
        m.senderId = own ? kMe : "u-ann";
        m.contentType = "image";
        m.assetFileId = fileId;
        m.assetStatus = status;
        m.status = "sent";
        m.content = QStringLiteral(R"({"image":{"width":400,"height":300,"file_ext":"%1"},"burn_ttl":%2})")
                        .arg(ext)
                        .arg(burnTtl);
        return m;
    }
    FullScreenGalleryPage* gallery() const { return qobject_cast<FullScreenGalleryPage*>(navigator->top()); }

    static inline QString support;
    QTemporaryDir dir;
    QString downloads;
    std::shared_ptr<AnsweringFakeHandler> core;
    QWidget window;
    Navigator* navigator = nullptr;
    QWidget* host = nullptr;
};

TEST_F(ImageViews, TilesFollowTheTransferStateAndTheFile) {
    picture("f1", ".png", {40, 30});
    struct Case {
        const char* name;
        Message message;
        AssetImageWidget::Look look;
    };
    const Case cases[] = {
        {"done with its file", image("a", "f1", "done"), AssetImageWidget::Look::Picture},
        {"done, received, file gone", image("b", "f9", "done"), AssetImageWidget::Look::Retry},
        {"done, own, file gone", image("c", "f9", "done", true), AssetImageWidget::Look::LoadFailed},
        {"uploading without a local path", image("d", "", "uploading", true),
         AssetImageWidget::Look::Spinner},
        {"uploading with its file", image("e", "f1", "uploading", true), AssetImageWidget::Look::Uploading},
        {"downloading", image("f", "f9", "downloading"), AssetImageWidget::Look::Spinner},
        {"failed, own, file kept", image("g", "f1", "failed", true), AssetImageWidget::Look::Picture},
        {"failed, received", image("h", "f1", "failed"), AssetImageWidget::Look::Retry},
        {"not downloaded", image("i", "f9", "none"), AssetImageWidget::Look::TapToDownload},
        {"compressing", image("j", "f9", "compressing", true), AssetImageWidget::Look::PicturePlaceholder},
        {"a peer's extension that leaves the folder", image("k", "f1", "done", false, 0, "/../../x.png"),
         AssetImageWidget::Look::Retry},
    };
    for (const Case& c : cases) {
        AssetImageWidget view(c.message, {}, host);
        view.resize(240, 180);
        EXPECT_EQ(view.look(), c.look) << c.name;
    }
}

// The rows a drawing covers that differ from its fill, as [first, last]; {-1, -1} when none. The
// rounded corners are left out: only the middle columns are looked at.
std::pair<int, int> drawnRows(const QImage& image) {
    const QRgb background = image.pixel(2, image.height() / 2);
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 20; x < image.width() - 20; ++x) {
            if (image.pixel(x, y) != background) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

// A tile's symbol and text are centred together in the tile, whatever its height: 160 where no
// picture is due, as tall as the picture limit where a picture's file is gone.
TEST_F(ImageViews, ATilesSymbolAndTextAreCentredTogether) {
    struct Case {
        const char* name;
        Message message;
        int height;
    };
    const Case cases[] = {
        {"retry", image("b", "f9", "done"), 160},
        {"retry in a box as tall as the limit", image("b", "f9", "done"), 315},
        {"load failed", image("c", "f9", "done", true), 315},
        {"tap to download", image("i", "f9", "none"), 160},
    };
    for (const Case& c : cases) {
        AssetImageWidget view(c.message, {}, host);
        view.resize(160, c.height);
        QImage drawn(view.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        view.render(&drawn, {}, {}, QWidget::DrawChildren);
        const auto [top, bottom] = drawnRows(drawn);
        ASSERT_GE(top, 0) << c.name;
        EXPECT_LE(std::abs(top - (c.height - 1 - bottom)), 4)
            << c.name << ": drawn from " << top << " to " << bottom << " of " << c.height;
    }
}

// The gallery's page for a file that cannot be decoded shows a 48 px broken-picture symbol, white at
// 54 %, in its middle; the network picture's page asks for its own, 64 px and white.
TEST(ZoomableImageBroken, ShowsTheSymbolAtItsSizeAndOpacityInTheMiddle) {
    struct Case {
        const char* name;
        std::optional<int> size;
        qreal opacity;
        int most;
        int least;
    };
    for (const Case& c :
         {Case{"gallery", std::nullopt, 0.54, 48, 30}, Case{"network page", 64, 1.0, 64, 49}}) {
        SCOPED_TRACE(c.name);
        ZoomableImage view;
        view.resize(300, 300);
        if (c.size) {
            view.setBroken(true, *c.size, c.opacity);
        } else {
            view.setBroken(true);
        }
        QImage drawn(view.size(), QImage::Format_ARGB32);
        drawn.fill(Qt::black);
        view.render(&drawn, {}, {}, QWidget::DrawChildren);
        QRect painted;
        int brightest = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const int level = qRed(drawn.pixel(x, y));
                if (level > 0) {
                    painted |= QRect(x, y, 1, 1);
                    brightest = std::max(brightest, level);
                }
            }
        }
        ASSERT_FALSE(painted.isEmpty());
        EXPECT_LE(painted.width(), c.most);
        EXPECT_LE(painted.height(), c.most);
        EXPECT_GE(std::max(painted.width(), painted.height()), c.least);
        EXPECT_LE((painted.center() - QPoint(150, 150)).manhattanLength(), 3) << "centred";
        EXPECT_NEAR(brightest, qRound(c.opacity * 255), 3) << "white at its opacity over black";
    }
}

TEST_F(ImageViews, UndecodablePicturesShowTheFailedTileAndLargeOnesAreHeldAtBubbleSize) {
    struct Case {
        const char* name;
        std::function<QString(ImageViews&)> make;
        bool decodes;
    };
    const Case cases[] = {
        {"a 12-megapixel JPEG",
         [](ImageViews& t) {
             return t.picture("big", ".jpg", {4000, 3000}, "JPEG");
         },
         true},
        {"a PNG header claiming 50,000 x 50,000",
         [](ImageViews& t) {
             const QString path = t.picture("huge", ".png", {8, 8});
             QFile f(path);
             f.open(QIODevice::ReadWrite);
             QByteArray bytes = f.readAll();
             // IHDR width and height at bytes 16..23 (the checksum is left stale, as a forger would).
             qToBigEndian<quint32>(50000, bytes.data() + 16);
             qToBigEndian<quint32>(50000, bytes.data() + 20);
             f.seek(0);
             f.write(bytes);
             return path;
         },
         false},
        {"a HEIC picture",
         [](ImageViews&) {
             const QString path = localFilePath("heic") + ".heic";
             QDir().mkpath(QFileInfo(path).path());
             QFile f(path);
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray::fromHex("0000001c667479706865696300000000686569636d696631"));
             f.write(QByteArray(2000, '\x11'));
             return path;
         },
         false},
    };
    for (const Case& c : cases) {
        const QString path = c.make(*this);
        const QString fileId = QFileInfo(path).completeBaseName();
        AssetImageWidget view(image(fileId, fileId, "done", false, 0, "." + QFileInfo(path).suffix()), {},
                              host);
        view.resize(240, 180);
        view.show();
        ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isDecoding(); }, 20000)) << c.name;
        if (c.decodes) {
            EXPECT_EQ(view.look(), AssetImageWidget::Look::Picture) << c.name;
            EXPECT_LE(view.picture().width(), 240 * view.devicePixelRatioF()) << c.name;
        } else {
            EXPECT_EQ(view.look(), AssetImageWidget::Look::LoadFailed) << c.name;
        }
    }
}

TEST_F(ImageViews, TheGalleryShowsTheBubblesCopyFirstAndItsOwnDecodeWhenItArrives) {
    const QString path = picture("big", ".jpg", {1600, 1200}, "JPEG");
    // The bubble decoded it small before the gallery opens.
    QImage bubble;
    ImageDecoder::decode(path, 200, host, [&](QImage image) { bubble = std::move(image); });
    ASSERT_TRUE(testing_support::spinUntil([&] { return !bubble.isNull(); }));
    openImageGallery(host, {{path, "big"}}, 0);
    ASSERT_NE(gallery(), nullptr);
    // At once, before any turn of the loop: the small copy stands in, the screen-size one is on its way.
    EXPECT_TRUE(gallery()->currentShown());
    EXPECT_FALSE(gallery()->currentDecoded());
    ASSERT_TRUE(testing_support::spinUntil([&] { return gallery()->currentDecoded(); }));
    EXPECT_TRUE(gallery()->currentShown());
}

// Paging through a long gallery keeps decoded only the page shown and its neighbours, in the gallery
// and in the shared cache: pages left behind and the small stand-ins shown while a page is read do not
// pile up there, and a picture a bubble decoded stays.
TEST_F(ImageViews, PagingThroughAGalleryKeepsOnlyThePagesAroundTheCurrentOneDecoded) {
    QList<GalleryImage> images;
    for (int i = 0; i < 12; ++i) {
        const QString id = QStringLiteral("g%1").arg(i);
        images.append({picture(id, ".jpg", {1600, 1200}, "JPEG"), id});
    }
    QImage bubble;
    ImageDecoder::decode(images[5].path, 200, host, [&](QImage image) { bubble = std::move(image); });
    ASSERT_TRUE(testing_support::spinUntil([&] { return !bubble.isNull(); }));
    openImageGallery(host, images, 0);
    ASSERT_NE(gallery(), nullptr);
    // One page decoded at the window's width, as the gallery reads it.
    const qint64 pageBytes =
        ImageDecoder::decodeNow(images[0].path, int(window.width() * window.devicePixelRatioF()))
            .sizeInBytes();
    for (int i = 0; i < images.size(); ++i) {
        ASSERT_TRUE(testing_support::spinUntil([&] { return gallery()->currentDecoded(); })) << i;
        // Whatever is still being read for the neighbours lands before the next step.
        testing_support::drainEvents();
        EXPECT_LE(ImageDecoder::cachedBytes(), 3 * pageBytes + bubble.sizeInBytes()) << "on page " << i;
        gallery()->showNext();
    }
    EXPECT_FALSE(ImageDecoder::cached(images[5].path, 200).isNull()) << "the bubble's copy";
}

TEST(ImageDecoderCache, KeepsToItsBudgetDroppingTheLeastRecentlyUsed) {
    ImageDecoder::clearCache();
    QTemporaryDir dir;
    // Five pictures of 16 MB decoded: 80 MB asked of a 64 MB cache.
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        QImage image(2048, 2048, QImage::Format_RGB32);
        image.fill(QColor(10 * i, 80, 160));
        paths << dir.filePath(QStringLiteral("p%1.png").arg(i));
        ASSERT_TRUE(image.save(paths.last(), "PNG"));
    }
    QObject context;
    for (const QString& path : paths) {
        bool done = false;
        ImageDecoder::decode(path, 0, &context, [&](QImage) { done = true; });
        ASSERT_TRUE(testing_support::spinUntil([&] { return done; }));
        EXPECT_LE(ImageDecoder::cachedBytes(), ImageDecoder::kCacheBudgetBytes);
    }
    EXPECT_TRUE(ImageDecoder::cached(paths.first(), 0).isNull());
    EXPECT_FALSE(ImageDecoder::cached(paths.last(), 0).isNull());
    // The largest copy of a file at any width is found without knowing the width.
    EXPECT_EQ(ImageDecoder::cachedAnySize(paths.last()).width(), 2048);
    EXPECT_TRUE(ImageDecoder::cachedAnySize(paths.first()).isNull());
    ImageDecoder::clearCache();
}

TEST_F(ImageViews, OrdinaryGalleryLeavesOutBurnRecalledBurnedAndUnreadyPictures) {
    picture("f1", ".png", {10, 10});
    picture("f2", ".png", {10, 10});
    picture("f3", ".png", {10, 10});
    Message recalled = image("r", "f2", "done");
    recalled.status = "recalled";
    Message burned = image("x", "f2", "done");
    burned.status = "burned";
    Message text;
    text.contentType = "text";
    const QList<GalleryImage> images = galleryImagesFrom(
        {image("a", "f1", "done"), image("b", "f3", "done", false, 10), recalled, burned,
         image("c", "f3", "downloading"), image("d", "f8", "done"), text, image("e", "f2", "done")});
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].fileId, "f1");
    EXPECT_EQ(images[1].fileId, "f2");
}

TEST_F(ImageViews, GalleryCountsPagesWithArrowsAndClosesOnEscape) {
    const QString a = picture("f1", ".png", {10, 10});
    const QString b = picture("f2", ".png", {10, 10});
    openImageGallery(host, {{a, "f1"}, {b, "f2"}}, 0);
    testing_support::drainEvents();
    ASSERT_NE(gallery(), nullptr);
    EXPECT_EQ(gallery()->counterText(), "1 / 2");
    QTest::keyClick(gallery(), Qt::Key_Left);
    EXPECT_EQ(gallery()->currentIndex(), 0);
    QTest::keyClick(gallery(), Qt::Key_Right);
    EXPECT_EQ(gallery()->counterText(), "2 / 2");
    QTest::keyClick(gallery(), Qt::Key_Right);
    EXPECT_EQ(gallery()->currentIndex(), 1);
    EXPECT_TRUE(gallery()->offersSave());
    EXPECT_EQ(ScreenCaptureProtection::activeCount(), 0);
    QTest::keyClick(gallery(), Qt::Key_Escape);
    EXPECT_EQ(navigator->top(), host);

    openImageGallery(host, {{a, ""}}, 0);
    testing_support::drainEvents();
    EXPECT_EQ(gallery()->counterText(), "");
}

// The pointer pages too: a sideways drag past a fifth of the width, the side wheel, and the controls at
// the edges; a short drag springs back, and nothing pages past either end.
TEST_F(ImageViews, TheGalleryPagesByDragWheelAndTheEdgeControls) {
    const QString a = picture("f1", ".png", {40, 30});
    const QString b = picture("f2", ".png", {40, 30});
    const QString c = picture("f3", ".png", {40, 30});
    openImageGallery(host, {{a, "f1"}, {b, "f2"}, {c, "f3"}}, 1);
    testing_support::drainEvents();
    ASSERT_NE(gallery(), nullptr);
    ZoomableImage* area = gallery()->imageArea();
    const auto drag = [&](int dx) {
        const QPoint from(area->width() / 2, area->height() / 2);
        QTest::mousePress(area, Qt::LeftButton, {}, from);
        QTest::mouseMove(area, from + QPoint(dx / 2, 0));
        QTest::mouseMove(area, from + QPoint(dx, 0));
        QTest::mouseRelease(area, Qt::LeftButton, {}, from + QPoint(dx, 0));
        testing_support::drainEvents();
    };
    const auto wheel = [&](QPoint angle) {
        QWheelEvent e(QPointF(area->width() / 2, area->height() / 2),
                      area->mapToGlobal(area->rect().center()), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &e);
        testing_support::drainEvents();
    };
    const auto press = [&](const char* name) {
        auto* control = gallery()->findChild<QAbstractButton*>(name);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isVisible()) << name;
        control->click();
        testing_support::drainEvents();
    };
    const int w = area->width();
    struct Step {
        const char* name;
        std::function<void()> act;
        int index;
    } steps[] = {
        {"a short drag springs back", [&] { drag(-w / 10); }, 1},
        {"a drag to the left pages on", [&] { drag(-w / 3); }, 2},
        {"nothing after the last", [&] { drag(-w / 3); }, 2},
        {"a drag to the right pages back", [&] { drag(w / 3); }, 1},
        {"the side wheel one way",
         [&] {
             wheel({-120, 0});
         },
         2},
        {"the side wheel the other way",
         [&] {
             wheel({120, 0});
         },
         1},
        {"the previous control", [&] { press("galleryPrevious"); }, 0},
        {"the next control", [&] { press("galleryNext"); }, 1},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(gallery()->currentIndex(), step.index) << step.name;
        EXPECT_EQ(area->swipeOffset(), 0) << step.name;
        ASSERT_TRUE(testing_support::spinUntil([&] { return !gallery()->isPaging(); })) << step.name;
        EXPECT_EQ(area->x(), 0) << step.name;
    }
    // The controls show only where there is somewhere to go.
    press("galleryPrevious");
    EXPECT_FALSE(gallery()->findChild<QAbstractButton*>("galleryPrevious")->isVisible());
    EXPECT_TRUE(gallery()->findChild<QAbstractButton*>("galleryNext")->isVisible());
    EXPECT_EQ(navigator->top(), gallery()) << "no drag or wheel closed the gallery";
}

// A page change slides: the old picture leaves while the new one comes in, and both settle.
TEST_F(ImageViews, APageChangeSlidesTheNextPictureIn) {
    const QString a = picture("f1", ".png", {40, 30});
    const QString b = picture("f2", ".png", {40, 30});
    openImageGallery(host, {{a, "f1"}, {b, "f2"}}, 0);
    ASSERT_TRUE(testing_support::spinUntil([&] { return gallery() && gallery()->currentDecoded(); }));
    QTest::keyClick(gallery(), Qt::Key_Right);
    EXPECT_EQ(gallery()->currentIndex(), 1);
    EXPECT_TRUE(gallery()->isPaging());
    auto* leaving = gallery()->findChild<QWidget*>("galleryLeavingPage");
    ASSERT_NE(leaving, nullptr);
    EXPECT_TRUE(leaving->isVisible());
    EXPECT_GT(gallery()->imageArea()->x(), 0) << "the next picture comes in from the right";
    ASSERT_TRUE(testing_support::spinUntil([&] { return !gallery()->isPaging(); }));
    EXPECT_FALSE(leaving->isVisible());
    EXPECT_EQ(gallery()->imageArea()->x(), 0);
}

// A picture far taller than the window at full width scrolls down instead of shrinking to a strip.
TEST_F(ImageViews, ALongPictureFillsTheWidthAndScrolls) {
    window.resize(1000, 800);
    navigator->setGeometry(window.rect());
    struct Case {
        QSize size;
        bool isLong;
    } cases[] = {{{300, 3000}, true}, {{1000, 1000}, false}};
    for (const Case& c : cases) {
        const QString path = picture(QStringLiteral("p%1").arg(c.size.height()), ".png", c.size);
        openImageGallery(host, {{path, ""}}, 0);
        ASSERT_TRUE(testing_support::spinUntil([&] { return gallery() && gallery()->currentDecoded(); }));
        ZoomableImage* area = gallery()->imageArea();
        EXPECT_EQ(area->isLong(), c.isLong) << c.size.height();
        QWheelEvent down(QPointF(area->width() / 2, area->height() / 2),
                         area->mapToGlobal(area->rect().center()), QPoint(), QPoint(0, -360), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &down);
        if (c.isLong) {
            EXPECT_GT(area->scrollPosition(), 0);
            EXPECT_DOUBLE_EQ(area->scale(), 1.0);
            // Scrolling on never runs past the end.
            for (int i = 0; i < 40; ++i) {
                QWheelEvent more(QPointF(10, 10), area->mapToGlobal(QPoint(10, 10)), QPoint(),
                                 QPoint(0, -1200), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(area, &more);
            }
            EXPECT_NEAR(area->scrollPosition(), area->width() * 10.0 - area->height(), 0.5);
        } else {
            EXPECT_EQ(area->scrollPosition(), 0);
            EXPECT_LT(area->scale(), 1.0) << "an ordinary picture zooms with the wheel";
        }
        gallery()->close();
        testing_support::spinUntil([&] { return navigator->top() == host; });
    }
}

// A picture that arrives after the page was shown empty fades in; one there at once does not.
// A picture whose pixels would take more than the reader's allocation limit is refused before any
// pixel is read, even when it is asked for at a size far below the limit: a small file of a few
// colours can claim a picture whose decoding alone would hold the machine for a long time.
TEST(ImageDecoderLimit, APictureOverTheAllocationLimitIsRefusedAtEverySize) {
    ImageDecoder::clearCache();
    const int savedLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);  // MB: 1024 x 256 pixels of four bytes
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QSize size;
        const char* format;
        bool decodes;
    };
    const Case cases[] = {
        {"PNG just under the limit", {1024, 255}, "PNG", true},
        {"PNG over the limit", {1024, 1024}, "PNG", false},
        {"JPEG over the limit", {2048, 1024}, "JPEG", false},
        {"tall JPEG over the limit", {256, 2048}, "JPEG", false},
    };
    for (const Case& c : cases) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 200));
        const QString path =
            dir.filePath(QStringLiteral("%1x%2.%3").arg(c.size.width()).arg(c.size.height()).arg(c.format));
        ASSERT_TRUE(image.save(path, c.format)) << c.name;
        for (const int width : {0, 120}) {
            EXPECT_EQ(!ImageDecoder::decodeNow(path, width).isNull(), c.decodes)
                << c.name << " at width " << width;
        }
        EXPECT_EQ(!ImageDecoder::decodeToCoverNow(path, {64, 64}).isNull(), c.decodes) << c.name;
    }
    QImageReader::setAllocationLimit(savedLimit);
    ImageDecoder::clearCache();
}

TEST(ZoomableImageFade, OnlyAPictureThatArrivesLateFadesIn) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ZoomableImage late;
    late.resize(200, 150);
    late.show();
    // Seen empty first: a window paints only once it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&late));
    late.repaint();
    late.setImage(picture);
    EXPECT_LT(late.opacity(), 1.0);
    EXPECT_TRUE(testing_support::spinUntil([&] { return late.opacity() == 1.0; }));

    ZoomableImage atOnce;
    atOnce.resize(200, 150);
    atOnce.setImage(picture);
    atOnce.show();
    atOnce.repaint();
    EXPECT_EQ(atOnce.opacity(), 1.0);
}

TEST_F(ImageViews, APictureViewOpensOnlyThroughTheHookItsScreenHandsIt) {
    const QString a = picture("f1", ".png", {10, 10});
    struct Opened {
        QList<GalleryImage> images;
        int initial = -1;
        bool burn = false;
    };
    struct Case {
        const char* name;
        int burnTtl;
        GalleryImage expected;
    };
    const Case cases[] = {
        {"ordinary picture: alone, no file id", 0, GalleryImage{a, QString()}},
        {"burn picture: alone, by its file id", 10, GalleryImage{a, "f1"}},
    };
    for (const Case& c : cases) {
        // Without a hook the view knows no gallery: the tap opens nothing.
        AssetImageWidget bare(image("a", "f1", "done", false, c.burnTtl), {}, host);
        ASSERT_EQ(bare.look(), AssetImageWidget::Look::Picture) << c.name;
        bare.tap();
        testing_support::drainEvents();
        EXPECT_EQ(navigator->top(), host) << c.name;

        std::optional<Opened> opened;
        QWidget* asked = nullptr;
        OpenGallery record = [&](QWidget* context, QList<GalleryImage> images, int initial, bool burn) {
            asked = context;
            opened = Opened{std::move(images), initial, burn};
        };
        AssetImageWidget view(image("a", "f1", "done", false, c.burnTtl), std::move(record), host);
        view.tap();
        ASSERT_TRUE(opened.has_value()) << c.name;
        EXPECT_EQ(asked, &view) << c.name;
        EXPECT_EQ(opened->images, QList<GalleryImage>{c.expected}) << c.name;
        EXPECT_EQ(opened->initial, 0) << c.name;
        EXPECT_EQ(opened->burn, c.burnTtl > 0) << c.name;
        EXPECT_EQ(navigator->top(), host) << c.name;
    }
}

TEST_F(ImageViews, BurnGalleryIsProtectedOffersNoSaveAndClosesOnlyForItsOwnFile) {
    const QString a = picture("f1", ".png", {10, 10});
    const Message burn = image("a", "f1", "done", false, 10);
    // Two ways to close: Escape, and a burn report naming its picture.
    for (const bool byReport : {false, true}) {
        AssetImageWidget view(burn, openImageGallery, host);
        view.resize(200, 150);
        view.tap();
        testing_support::drainEvents();
        ASSERT_NE(gallery(), nullptr);
        EXPECT_TRUE(gallery()->isBurn());
        EXPECT_FALSE(gallery()->offersSave());
        EXPECT_EQ(ScreenCaptureProtection::activeCount(), 1);
        emitGlobalEvent(GlobalEventType::assetBurned, QStringLiteral(R"(["f7"])"));
        emitGlobalEvent(GlobalEventType::assetBurned, QStringLiteral(R"([""])"));
        testing_support::drainEvents();
        ASSERT_NE(gallery(), nullptr) << "closed by another file's report";
        if (byReport) {
            emitGlobalEvent(GlobalEventType::assetBurned, QStringLiteral(R"(["f0","f1"])"));
        } else {
            QTest::keyClick(gallery(), Qt::Key_Escape);
        }
        testing_support::drainEvents();
        EXPECT_EQ(navigator->top(), host);
        EXPECT_EQ(ScreenCaptureProtection::activeCount(), 0);
    }
    // A gallery whose pictures have no file id is never closed by a report.
    openImageGallery(host, {{a, ""}}, 0, true);
    testing_support::drainEvents();
    emitGlobalEvent(GlobalEventType::assetBurned, QStringLiteral(R"([""])"));
    testing_support::drainEvents();
    EXPECT_NE(gallery(), nullptr);
    // Two open viewers: one closing does not unprotect the other.
    auto second = ScreenCaptureProtection::acquire();
    gallery()->close();
    EXPECT_EQ(ScreenCaptureProtection::activeCount(), 1);
    second.reset();
    EXPECT_EQ(ScreenCaptureProtection::activeCount(), 0);
}

TEST_F(ImageViews, SavingNeverOverwritesAndFallsBackToJpg) {
    const QString a = picture("f1", ".png", {10, 10});
    const QString bare = localFilePath("f2");
    QFile::copy(a, bare);
    EXPECT_TRUE(mediaSaveName(a, 42, ".jpg").endsWith("corvane_42.png"));
    EXPECT_EQ(mediaSaveName(bare, 42, ".jpg"), "corvane_42.jpg");
    EXPECT_EQ(mediaSaveName(dir.path() + "/v.m$p4", 42, ".mp4"), "corvane_42.mp4");

    openImageGallery(host, {{a, "f1"}, {bare, "f2"}}, 0);
    testing_support::drainEvents();
    gallery()->saveCurrent();
    gallery()->showNext();
    gallery()->saveCurrent();
    testing_support::drainEventsAndWorkers();
    QStringList saved = QDir(downloads).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_TRUE(saved.filter(".png").size() == 1 && saved.filter(".jpg").size() == 1)
        << saved.join(",").toStdString();

    // An existing file of the same name is kept and the copy is numbered.
    const std::optional<QString> first = testing_support::await(saveMediaToDownloads(host, a, ".jpg"));
    ASSERT_TRUE(first);
    QFile f(*first);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll().left(4), QByteArray("\x89PNG"));
    setMediaDownloadsDirectory([] { return std::optional<QString>(); });
    EXPECT_FALSE(testing_support::await(saveMediaToDownloads(host, a, ".jpg")));
    EXPECT_FALSE(testing_support::await(saveMediaToDownloads(host, dir.path() + "/gone.png", ".jpg")));
}

// The saved picture's "Reveal in Finder", tapped after the gallery that saved it has closed, on a
// desktop where nothing shows files (no file manager on the session bus; where a folder opener is
// installed, an answer as the desktop gives when nothing took the request): the window says it failed.
TEST_F(ImageViews, ARevealNothingTookAfterTheGalleryClosedIsToldInTheWindow) {
    const bool desktopOpener = !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
    if (desktopOpener) {
        setRevealAnswer([](QString) -> QCoro::Task<bool> { co_return false; });
    }
    const QString a = picture("f1", ".png", {10, 10});
    openImageGallery(host, {{a, "f1"}}, 0);
    testing_support::drainEvents();
    gallery()->saveCurrent();
    ActionSnackBar* bar = nullptr;
    ASSERT_TRUE(testing_support::spinUntil([&] { return (bar = currentActionSnackBar()) != nullptr; }, 8000));
    const QPointer<QWidget> saver = gallery();
    navigator->pop();
    ASSERT_TRUE(testing_support::spinUntil([&] { return saver.isNull(); })) << "the gallery was kept";
    auto* reveal = bar->findChild<QAbstractButton*>(QStringLiteral("snackBarAction"));
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->text(), l10n().revealInFinderLabel());
    reveal->click();
    ASSERT_TRUE(testing_support::spinUntil([] { return currentTopCapsule() != nullptr; }, 8000));
    EXPECT_EQ(currentTopCapsule()->message(), l10n().revealNoFileManager(downloads));
    EXPECT_TRUE(window.isAncestorOf(currentTopCapsule()));
    setRevealAnswer(nullptr);
}

// A copy the file system refuses says so in the user's language, never in the file system's own
// (English) words.
TEST_F(ImageViews, AFailedCopySaysWhyInTheUsersLanguage) {
    const QString a = picture("f1", ".png", {10, 10});
    // A folder that exists but takes no new file, even for the superuser.
    setMediaDownloadsDirectory([] { return std::optional<QString>(QStringLiteral("/proc/self")); });
    setCurrentLocalizations(localizationsForLocale(AppLocale(QStringLiteral("ja"))));
    EXPECT_FALSE(testing_support::await(saveMediaToDownloads(host, a, ".jpg")));
    ASSERT_NE(currentTopCapsule(), nullptr);
    EXPECT_EQ(currentTopCapsule()->message(), l10n().saveFailed(l10n().cannotGetDownloadsDirectory()));
    setCurrentLocalizations(localizationsForLocale(AppLocale(QStringLiteral("en"))));
}

// A video can be large: the copy runs on a worker, the UI thread goes on, and saves started together
// each get a name of their own, with the whole file.
TEST_F(ImageViews, SavesCopyOnAWorkerAndTogetherTakeNamesOfTheirOwn) {
    const QString video = dir.path() + "/clip.mp4";
    QFile out(video);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const QByteArray bytes(4 * 1024 * 1024, 'v');
    out.write(bytes);
    out.close();
    auto first = saveMediaToDownloads(host, video, ".mp4");
    auto second = saveMediaToDownloads(host, video, ".mp4");
    EXPECT_FALSE(first.isReady()) << "the copy ran on the UI thread";
    const std::optional<QString> a = testing_support::await(std::move(first));
    const std::optional<QString> b = testing_support::await(std::move(second));
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    for (const QString& saved : {*a, *b}) {
        QFile in(saved);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), bytes) << saved.toStdString();
    }
    // The page that asked may be gone by the time the copy ends; the file is saved all the same.
    auto* page = new QWidget(host);
    auto late = saveMediaToDownloads(page, video, ".mp4");
    delete page;
    EXPECT_TRUE(testing_support::await(std::move(late)));
}

TEST(BurnPayload, ReadsTheListOfIds) {
    EXPECT_EQ(burnedFileIds(R"(["a","b"])"), QStringList({"a", "b"}));
    EXPECT_TRUE(burnedFileIds("").isEmpty());
    EXPECT_TRUE(burnedFileIds(R"({"a":1})").isEmpty());
    EXPECT_EQ(burnedFileIds(R"(["a",5,""])"), QStringList({"a"}));
}

}  // namespace
