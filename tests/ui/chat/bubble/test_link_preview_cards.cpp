/*
 * Tests the link preview card shown in chat bubbles and the picture behind it. The fixture points
 * the shared network image cache at a temporary folder and resets the shared download gate before
 * each test. It also answers `public.kv.get` calls from an in-memory map, so a test can act as the
 * core library recording a local copy of the preview picture. The tests check when a card shows,
 * which address it opens and its colours. They also check how a stored copy, a broken copy, a
 * refused copy request and the gate's quiet time after a failure decide whether the local copy,
 * the network picture or nothing is shown, and how many requests are sent.
 */
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "bubble_fixture.h"
#include "libso/kv_keys.h"
#include "pages/chat/bubble/link_preview_cards.h"
#include "theme/theme.h"
#include "ui/network_image_cache.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// Nothing listens here: a network picture fails at once and no outside address is reached.
const QString kImage = QStringLiteral("http://127.0.0.1:1/preview.png");

class LinkCards : public BubbleFixture {
protected:
    void SetUp() override {
        BubbleFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The cache is built before any preview is built and made the shared one, so each
        // `PreviewImage` in these tests loads network pictures through this instance and the test
        // can count its downloads.
        cache = new NetworkImageCache(dir.filePath("images"), NetworkImageCache::Limits{});
        NetworkImageCache::setShared(cache);
        // The gate is process-wide, so a failure left from an earlier test would otherwise keep
        // requests for the same address quiet here.
        PreviewDownloadGate::shared().reset();
        // Only `public.kv.get` is answered from `publicKv`: its key is read from the JSON
        // arguments. A missing key, or any other method, answers code 0 with no data, which reads
        // as no stored copy.
        core->onSync = [this](const QString& method, const QString& arguments) {
            if (method == QLatin1String("public.kv.get")) {
                const QString key =
                    QJsonDocument::fromJson(arguments.toUtf8()).object().value("key").toString();
                if (publicKv.contains(key)) {
                    return QJsonObject{{"code", 0}, {"data", publicKv.value(key)}};
                }
            }
            return QJsonObject{{"code", 0}};
        };
    }
    void TearDown() override {
        // The shared pointer is cleared before the cache is deleted, so nothing can reach a freed
        // cache between the two steps.
        NetworkImageCache::setShared(nullptr);
        delete cache;
        PreviewDownloadGate::shared().reset();
        BubbleFixture::TearDown();
    }
    Message withPreview(const QString& text, const LinkPreview& lp, const QString& sender) {
        QJsonObject content{{"text", text}, {"link_preview", lp.toJson()}};
        // The message is dated one minute before the fixture's clock.
        return bubble_samples::message("text", content, now.toMSecsSinceEpoch() - 60000, sender);
    }
    // A picture file of one colour, recorded by the store as the local copy of the preview picture.
    void storeCopy(const QString& name, QSize size, QColor color) {
        const QString path = dir.filePath(name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(path));
        // The key is built from `kImage`, so only previews of that address see this copy unless a
        // test copies the entry to another key.
        publicKv.insert(KvKey::previewImagePathKey(kImage), path);
    }
    // Counts the async calls to the core that ask it to download and store a preview copy.
    int copyRequests() const { return core->asyncCount("public.downloadAndKVStorePreview"); }

    QTemporaryDir dir;
    NetworkImageCache* cache = nullptr;
    QHash<QString, QString> publicKv;
};

struct ForgedCase {
    const char* name;
    const char* text;
    const char* previewUrl;
    const char* opened;  // "" when the card is not shown
};

TEST_F(LinkCards, TheCardShowsAndOpensOnlyAnAddressOfTheTextItself) {
    const ForgedCase cases[] = {
        {"genuine", "see https://news.example/a", "https://news.example/a", "https://news.example/a"},
        {"forged", "see https://news.example/a", "https://phish.example/login", ""},
        {"noAddressInText", "nothing to see here", "https://phish.example/login", ""},
        {"secondAddress", "https://one.example and https://two.example/b", "https://two.example/b",
         "https://two.example/b"},
        {"differentCase", "see https://news.example/a", "https://NEWS.example/a", ""},
        {"trailingStop", "read https://news.example/a.", "https://news.example/a.",
         "https://news.example/a."},
    };
    for (const ForgedCase& c : cases) {
        SCOPED_TRACE(c.name);
        LinkPreview lp;
        lp.url = QString::fromUtf8(c.previewUrl);
        lp.title = QStringLiteral("A title");
        lp.siteName = QStringLiteral("Site");
        openedUrls.clear();
        bind(params(withPreview(QString::fromUtf8(c.text), lp, bubble_samples::kPeer)));
        const QRect card = bubble->geometryNow().linkCard;
        // A case with an empty `opened` expects no card geometry and no card widget, for example
        // "forged", whose preview address does not occur in the text.
        const bool shown = *c.opened != '\0';
        ASSERT_EQ(!card.isNull(), shown);
        EXPECT_EQ(bubble->findChild<LinkPreviewBubbleCard*>() != nullptr, shown);
        if (!shown) {
            continue;
        }
        bubble->tapAt(card.center());
        // Opening happens through the event loop, so the test waits up to 1000 ms for the address
        // to be reported.
        spinUntil([&] { return !openedUrls.isEmpty(); }, 1000);
        ASSERT_EQ(openedUrls.size(), 1);
        EXPECT_EQ(openedUrls[0].toString(), QString::fromUtf8(c.opened));
    }
}

TEST_F(LinkCards, TheCardLooksLightOnOwnBubblesAndDarkOnOthersInTheLightTheme) {
    // The expected colours below hold only for the light theme.
    ASSERT_FALSE(Theme::of(bubble).dark);
    LinkPreview lp;
    lp.url = QStringLiteral("https://news.example/a");
    lp.title = QStringLiteral("A title");
    const struct {
        QString sender;
        QColor fg;
    } looks[] = {{bubble_samples::kMe, Qt::white}, {bubble_samples::kPeer, Qt::black}};
    for (const auto& look : looks) {
        bind(params(withPreview("see https://news.example/a", lp, look.sender)));
        auto* card = bubble->findChild<LinkPreviewBubbleCard*>();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->foreground(), look.fg);
        // The background is nearly transparent (alpha under 0.05) exactly on peer bubbles, whose
        // text is black.
        EXPECT_EQ(card->background().alphaF() < 0.05, look.fg == QColor(Qt::black));
    }
}

TEST_F(LinkCards, AStoredCopyIsShownAndNoCopyIsAskedFor) {
    storeCopy("copy.png", QSize(64, 32), Qt::red);
    PreviewImage shown(kImage, std::nullopt, std::nullopt);
    EXPECT_EQ(shown.source(), PreviewImage::Source::local);
    // With a copy in the store and no size given, the box height is the fixed local height.
    EXPECT_EQ(PreviewImage::boxHeight(kImage, std::nullopt), PreviewImage::kLocalHeight);
    ASSERT_TRUE(spinUntil([&] { return shown.hasPicture(); }));
    EXPECT_EQ(shown.grab().toImage().pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(copyRequests(), 0);

    // A path that names a folder is no copy: the network picture and a request stand in.
    publicKv.insert(KvKey::previewImagePathKey(kImage), dir.path());
    // A rebuild reads the store again, so the folder path now in `publicKv` is what it sees.
    shown.rebuild();
    EXPECT_NE(shown.source(), PreviewImage::Source::local);
    // The copy request goes out through the event loop, so events are drained before counting.
    drainEvents();
    EXPECT_EQ(copyRequests(), 1);
}

// The stored copy is decoded off the GUI thread: its box keeps the copy's height while it is empty, a
// card that went first is never touched by its result, and a copy that is no picture falls back to the
// network picture and a request for a new copy once the decode says so.
TEST_F(LinkCards, AStoredCopyDecodesOffTheGuiThreadAndALateResultTouchesNothing) {
    // A 2400 by 1600 picture, large enough that its decode is still running when the checks below
    // are made.
    storeCopy("large.png", QSize(2400, 1600), Qt::blue);

    // This preview is deleted before its decode can finish; the test only passes if the late
    // result does not touch it.
    auto* gone = new PreviewImage(kImage, std::nullopt, std::nullopt);
    EXPECT_FALSE(gone->hasPicture());
    delete gone;
    // An explicit 48 by 48 size fixes the box while its picture is still missing.
    PreviewImage kept(kImage, 48, 48);
    EXPECT_EQ(kept.source(), PreviewImage::Source::local);
    EXPECT_FALSE(kept.hasPicture());
    EXPECT_EQ(kept.sizeHint(), QSize(48, 48)) << "the box stands at its size while the copy decodes";
    ASSERT_TRUE(spinUntil([&] { return kept.hasPicture(); }));
    EXPECT_EQ(copyRequests(), 0);

    const QString broken = dir.filePath("broken.png");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no picture at all");
    file.close();
    publicKv.insert(KvKey::previewImagePathKey(kImage), broken);
    // After the rebuild the source stays local until the decode reports the file is no picture;
    // only then is one copy request sent.
    kept.rebuild();
    EXPECT_EQ(kept.source(), PreviewImage::Source::local);
    ASSERT_TRUE(spinUntil([&] { return copyRequests() == 1; }));
    // The new copy the core stored is no picture either: it is not asked for again and again.
    ASSERT_TRUE(spinUntil([&] {
        return !PreviewDownloadGate::shared().inFlight(kImage) &&
               kept.source() != PreviewImage::Source::local;
    }));
    // A further rebuild with the same broken file falls back again, and the request count is still
    // 1 after the events are drained.
    kept.rebuild();
    ASSERT_TRUE(spinUntil([&] { return kept.source() != PreviewImage::Source::local; }));
    drainEvents();
    EXPECT_EQ(copyRequests(), 1);
}

// The picture is downloaded once: while the core library fetches its copy the box waits for it; the
// network image cache loads the picture only when no copy can be had.
TEST_F(LinkCards, ThePictureIsFetchedOnceAndTheNetworkStandsInOnlyWhenTheCopyFails) {
    // The first round lets the copy request succeed and the second has it refused.
    for (const bool copyRefused : {false, true}) {
        SCOPED_TRACE(copyRefused);
        // An address of its own per case: a failed network picture is remembered for the whole run.
        const QString url = copyRefused ? QStringLiteral("http://127.0.0.1:1/refused.png")
                                        : QStringLiteral("http://127.0.0.1:1/copied.png");
        PreviewDownloadGate::shared().reset();
        publicKv.clear();
        // The refusal is cleared and set again per round, so each round starts with a known answer
        // from the core.
        core->refusals.remove("public.downloadAndKVStorePreview");
        if (copyRefused) {
            core->refusals.insert("public.downloadAndKVStorePreview", {1, "unreachable"});
        }
        const int copiesBefore = copyRequests();
        const int fetchesBefore = cache->downloadsStarted();
        PreviewImage shown(url, std::nullopt, std::nullopt);
        // With no copy stored, building the preview sends one copy request right away.
        EXPECT_EQ(copyRequests(), copiesBefore + 1);
        EXPECT_EQ(shown.source(), PreviewImage::Source::network) << "the box waits at its network height";
        EXPECT_EQ(cache->downloadsStarted(), fetchesBefore) << "fetched by the client while the core fetches";
        if (!copyRefused) {
            // The core library stores its copy before it answers.
            storeCopy("copy.png", QSize(64, 32), Qt::green);
            // The round's own address is pointed at the path `storeCopy` recorded under `kImage`'s
            // key.
            publicKv.insert(KvKey::previewImagePathKey(url),
                            publicKv.value(KvKey::previewImagePathKey(kImage)));
            ASSERT_TRUE(spinUntil(
                [&] { return shown.source() == PreviewImage::Source::local && shown.hasPicture(); }));
            EXPECT_EQ(cache->downloadsStarted(), fetchesBefore);
        } else {
            // Once the copy is refused, the cache starts one download; nothing listens on port 1,
            // so that fails and the source ends as none.
            ASSERT_TRUE(spinUntil([&] { return cache->downloadsStarted() == fetchesBefore + 1; }));
            ASSERT_TRUE(spinUntil([&] { return shown.source() == PreviewImage::Source::none; }));
        }
    }
}

TEST_F(LinkCards, RebuildsAskForOneCopyAtATimeAndNoneSoonAfterAFailure) {
    core->refusals.insert("public.downloadAndKVStorePreview", {1, "unreachable"});
    PreviewImage a(kImage, std::nullopt, std::nullopt);
    // Both previews share one address, so they share the gate's in-flight state.
    PreviewImage b(kImage, 48, 48);
    a.rebuild();
    b.rebuild();
    // The second rebuild finds the first request still in flight and sends none.
    EXPECT_EQ(copyRequests(), 1) << "one request in flight per address";
    // The refused request must finish, and so count as a failure, before the rebuilds below.
    ASSERT_TRUE(spinUntil([] { return !PreviewDownloadGate::shared().inFlight(kImage); }));
    // Three rebuilds within the quiet time after the failure send no request.
    for (int i = 0; i < 3; ++i) {
        a.rebuild();
    }
    drainEvents();
    EXPECT_EQ(copyRequests(), 1) << "none within a minute of a failure";
}

TEST(PreviewDownloadGate, AFailureQuietsTheAddressForAMinuteAndSuccessDoesNot) {
    qint64 now = 0;
    // The gate reads time from `now`, so the test moves the clock by hand.
    PreviewDownloadGate gate([&] { return now; });
    const QString a = "https://a.example/p.png";
    const QString b = "https://b.example/p.png";
    EXPECT_TRUE(gate.begin(a));
    EXPECT_FALSE(gate.begin(a));
    EXPECT_TRUE(gate.begin(b)) << "other addresses are not held up";
    // At time 0 `a` fails and `b` succeeds.
    gate.finished(a, false);
    gate.finished(b, true);
    // One millisecond before the quiet time ends, `a` is still held back while `b`, which
    // succeeded, may start again.
    now = PreviewDownloadGate::kQuietAfterFailureMs - 1;
    EXPECT_FALSE(gate.begin(a));
    EXPECT_TRUE(gate.begin(b));
    // At exactly `kQuietAfterFailureMs` after the failure, `a` may start again, so the bound is
    // inclusive.
    now = PreviewDownloadGate::kQuietAfterFailureMs;
    EXPECT_TRUE(gate.begin(a));
    // An empty address is never allowed to start.
    EXPECT_FALSE(gate.begin(QString()));
}

}  // namespace
