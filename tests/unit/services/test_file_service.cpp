/*
 * Drives FileService against a fake service host, a fake video tool and a fake file picker, and
 * checks what reaches the host and the account store. sendVideo runs in a fixed order. First it
 * calls net.initVideoMessage, whose reply gives the client message id and the local copy. Then it
 * makes a thumbnail and sends it with net.updateVideoThumbnail, compresses only when
 * needsCompressionFor says so, and ends with net.finalizeVideoMessage. Compressed copies and
 * thumbnails are remembered in the account store under "transcodeVideo:" and "thumbnailOfVideo:"
 * keys, so a later send with a new FileService reuses them. SetUp installs the fakes and the
 * default replies, and TearDown unsets the fake instances before the host goes.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "case_name.h"
#include "fake_platform.h"
#include "fake_service_host.h"
#include "services/file_service.h"

namespace {

// One row of the compression table. A nullopt info stands for media the tool could not read, and
// compress is the expected verdict.
struct CompressionCase {
    const char* name;
    std::optional<MediaInfo> info;
    bool compress;
};

// Cases are named by their data in test lists and failure messages.
void PrintTo(const CompressionCase& c, std::ostream* os) {
    *os << c.name;
}

class NeedsCompression : public ::testing::TestWithParam<CompressionCase> {};

// Every row goes through the static needsCompressionFor alone, so no host or tool is involved.
TEST_P(NeedsCompression, FollowsWidthAndBitRate) {
    EXPECT_EQ(FileService::needsCompressionFor(GetParam().info), GetParam().compress) << GetParam().name;
}

// Builds MediaInfo in the order size in bytes, duration in ms, width, height, orientation. Height
// defaults to 720 and orientation to 0, since the rule under test does not read them.
MediaInfo media(qint64 bytes, double ms, int width, int height = 720) {
    return MediaInfo{bytes, ms, width, height, 0};
}

// Bit rates follow bytes × 8 over the duration: 20,000,000 bytes in 10 s is 16 Mbit/s, and
// 2,304,000 bytes in 10 s is 1,843,200 bit/s. At exactly that boundary nothing is compressed,
// while 2,500,000 bytes (2 Mbit/s) is compressed even at 640 wide. A zero size, duration or width,
// or no info at all, never asks for compression.
INSTANTIATE_TEST_SUITE_P(
    Table, NeedsCompression,
    ::testing::Values(CompressionCase{"1080p 16 Mbit/s", media(20'000'000, 10'000, 1920, 1080), true},
                      CompressionCase{"720p 1.4 Mbit/s", media(10'000'000, 60'000, 1280), false},
                      CompressionCase{"exactly 1280 wide, low rate", media(1'000'000, 10'000, 1280), false},
                      CompressionCase{"narrow but 2 Mbit/s", media(2'500'000, 10'000, 640), true},
                      CompressionCase{"exactly the threshold rate", media(2'304'000, 10'000, 640), false},
                      CompressionCase{"unknown size", media(0, 10'000, 1920), false},
                      CompressionCase{"unknown duration", media(20'000'000, 0, 1920), false},
                      CompressionCase{"unknown width", media(20'000'000, 10'000, 0), false},
                      CompressionCase{"unreadable", std::nullopt, false}),
    CaseName());

// QCoro's waitFor does not hand on an exception, so the task is awaited inside a coroutine that catches.
template <typename T>
QCoro::Task<bool> throwsRuntimeError(QCoro::Task<T> task) {
    // Only std::runtime_error turns into true. Any other exception still leaves the coroutine, and
    // a normal finish yields false.
    try {
        co_await task;
    } catch (const std::runtime_error&) {
        co_return true;
    }
    co_return false;
}

// dir holds the cache, the picked files and the compressed copies. tool and picker point at the
// installed fakes. copy is the local file the init reply names. screen is the widget passed to
// sendVideo as the one that shows errors.
class FileServiceTest : public WithFakeHost {
protected:
    QTemporaryDir dir;
    FakeVideoTool* tool = nullptr;
    FakeFilePicker* picker = nullptr;
    QString copy;
    QWidget screen;

    void SetUp() override {
        WithFakeHost::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The cache is inside the temporary folder, so thumbnail names and folder permissions
        // start fresh in every test.
        host->cache = dir.filePath(QStringLiteral("cache"));
        tool = installFake<VideoTool, FakeVideoTool>();
        picker = installFake<FilePicker, FakeFilePicker>();
        // The copy exists with one byte before the init reply names it, so the pipeline finds a
        // real file at that path.
        copy = file("copy.mp4");
        // These are the default replies. Tests that need another outcome call reply again after
        // SetUp, which replaces them for that method.
        host->reply(
            QStringLiteral("net.initVideoMessage"),
            QJsonObject{{"sender_id", "me"}, {"client_message_id", "cm1"}, {"video_asset_local_path", copy}});
        host->reply(QStringLiteral("net.updateVideoThumbnail"), QJsonValue());
        host->reply(QStringLiteral("net.finalizeVideoMessage"), QJsonValue());
    }
    void TearDown() override {
        // The singletons are cleared before the host is torn down, so a later test never reaches
        // this test's fakes.
        VideoTool::setInstance(nullptr);
        FilePicker::setInstance(nullptr);
        WithFakeHost::TearDown();
    }
    // Writes a single byte so the file exists and is not empty. A failed open is recorded as a
    // failed expectation, and the path is still returned.
    QString file(const char* name) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }
    // A fresh FileService is made on every call, so anything a second send reuses must come from
    // the host's account store, not from the service.
    void send() {
        FileService service;
        QCoro::waitFor(service.sendVideo(&screen, QStringLiteral("P"), QStringLiteral("u1"),
                                         QStringLiteral("/picked.mp4")));
    }
    // The stored key names, written out: they are read back by every later run, so a change to them
    // loses every cached thumbnail and compressed copy.
    static QString transcodeKey(const QString& path) { return QStringLiteral("transcodeVideo:") + path; }
    static QString thumbnailKey(const QString& path) { return QStringLiteral("thumbnailOfVideo:") + path; }
    // Returns the JSON of the last finalize call, or an empty object when none was made, so
    // value() lookups on it read as missing.
    QJsonObject finalized() const {
        const auto calls = host->callsOf(QStringLiteral("net.finalizeVideoMessage"));
        return calls.isEmpty() ? QJsonObject() : calls.last().json();
    }
};

// The tool reports 1080 × 1920 at orientation 90, and finalize carries 1920 wide and 1080 high
// with the orientation kept. The duration of 12,345.9 ms becomes 12,345. At 2,000,000 bytes the
// rate is below the boundary, so nothing is compressed and the transcode key maps the copy to
// itself.
TEST_F(FileServiceTest, PortraitVideoIsFinalizedLongerSideFirstWithItsOrientation) {
    tool->info = MediaInfo{2'000'000, 12'345.9, 1080, 1920, 90};
    send();
    const QJsonObject init = host->callsOf(QStringLiteral("net.initVideoMessage")).value(0).json();
    EXPECT_EQ(init.value("file_path").toString(), QStringLiteral("/picked.mp4"));
    EXPECT_EQ(init.value("chat_type").toString(), QStringLiteral("P"));
    // The default of -1 makes a missing width fail instead of passing as 0.
    EXPECT_EQ(init.value("width").toInt(-1), 0);

    const QJsonObject thumb = host->callsOf(QStringLiteral("net.updateVideoThumbnail")).value(0).json();
    EXPECT_EQ(thumb.value("client_message_id").toString(), QStringLiteral("cm1"));
    const QString thumbPath = thumb.value("file_path").toString();
    EXPECT_TRUE(thumbPath.startsWith(host->cache + QStringLiteral("/videothumb_")));
    EXPECT_TRUE(QFile::exists(thumbPath));

    const QJsonObject f = finalized();
    EXPECT_EQ(f.value("file_path").toString(), copy);
    EXPECT_EQ(f.value("width").toInt(), 1920);
    EXPECT_EQ(f.value("height").toInt(), 1080);
    EXPECT_EQ(f.value("orientation").toInt(), 90);
    EXPECT_EQ(f.value("duration").toInteger(), 12'345);
    EXPECT_TRUE(tool->compressedPaths.isEmpty());
    EXPECT_EQ(host->account.value(transcodeKey(copy)).toString(), copy);
    EXPECT_EQ(host->account.value(thumbnailKey(copy)).toString(), thumbPath);
    EXPECT_TRUE(host->errors.isEmpty());
}

// With no JPEG from the tool the thumbnail update is skipped. The "unset" default only applies to
// a missing or non-string value, so the check shows that an empty path is actually stored under
// the key.
TEST_F(FileServiceTest, WithoutAThumbnailTheUpdateIsSkippedAndFinalizeStillRuns) {
    tool->jpeg.clear();
    tool->info = MediaInfo{1000, 1000, 320, 240, 0};
    send();
    EXPECT_TRUE(host->callsOf(QStringLiteral("net.updateVideoThumbnail")).isEmpty());
    EXPECT_EQ(finalized().value("file_path").toString(), copy);
    EXPECT_EQ(host->account.value(thumbnailKey(copy)).toString(QStringLiteral("unset")), QString());
}

// Without media info, finalize sends exactly these three keys, with no width, height, orientation
// or duration.
TEST_F(FileServiceTest, UnreadableMediaIsFinalizedWithoutItsInformation) {
    tool->info.reset();
    send();
    const QJsonObject f = finalized();
    EXPECT_EQ(f.keys(), (QStringList{"client_message_id", "file_path", "sender_id"}));
}

// A failed init shows its message through the host. It is the only call made, and no thumbnail is
// generated.
TEST_F(FileServiceTest, AFailedPlaceholderShowsTheMessageAndStops) {
    host->reply(QStringLiteral("net.initVideoMessage"), QJsonValue(), 100000,
                QStringLiteral("Service timeout"));
    send();
    EXPECT_EQ(host->errors, QStringList{QStringLiteral("Service timeout")});
    EXPECT_EQ(host->calls.size(), 1);
    EXPECT_EQ(tool->thumbnails, 0);
}

// This init reply lacks client_message_id and video_asset_local_path, and sendVideo reports that
// by throwing std::runtime_error.
TEST_F(FileServiceTest, APlaceholderWithoutItsTextsThrows) {
    host->reply(QStringLiteral("net.initVideoMessage"), QJsonObject{{"sender_id", "me"}});
    FileService service;
    EXPECT_TRUE(QCoro::waitFor(throwsRuntimeError(
        service.sendVideo(&screen, QStringLiteral("P"), QStringLiteral("u1"), QStringLiteral("/v")))));
}

// suspendCalls holds the init call, so the widget is destroyed while sendVideo is waiting. The
// failure that then arrives is neither shown nor followed by further calls.
TEST_F(FileServiceTest, NothingIsShownOnceTheScreenHasGone) {
    host->reply(QStringLiteral("net.initVideoMessage"), QJsonValue(), 100000,
                QStringLiteral("Service timeout"));
    host->suspendCalls = true;
    auto gone = std::make_unique<QWidget>();
    FileService service;
    auto task =
        service.sendVideo(gone.get(), QStringLiteral("P"), QStringLiteral("u1"), QStringLiteral("/v"));
    gone.reset();
    QCoro::waitFor(task);
    EXPECT_EQ(host->calls.size(), 1);
    EXPECT_TRUE(host->errors.isEmpty());
}

// A refused thumbnail update does not stop finalize, and each refusal is shown in turn. After a
// refused finalize no transcode result is stored.
TEST_F(FileServiceTest, LaterFailuresAreShownAndThePipelineGoesOn) {
    host->reply(QStringLiteral("net.updateVideoThumbnail"), QJsonValue(), 3, QStringLiteral("thumb refused"));
    host->reply(QStringLiteral("net.finalizeVideoMessage"), QJsonValue(), 4,
                QStringLiteral("finalize refused"));
    tool->info = MediaInfo{1000, 1000, 320, 240, 0};
    send();
    EXPECT_EQ(host->errors,
              (QStringList{QStringLiteral("thumb refused"), QStringLiteral("finalize refused")}));
    EXPECT_FALSE(host->account.contains(transcodeKey(copy)));
}

// At 16 Mbit/s and 1920 wide the copy is compressed to small, whose own info (1280 wide) is what
// finalize reports. The finalize reply names small itself, so that is what is cached, and small
// shares the copy's thumbnail. The second send finds both in the account store, so neither
// compression nor thumbnailing runs again.
TEST_F(FileServiceTest, ALargeVideoIsCompressedOnceAndTheCopyReused) {
    const QString small = file("small.mp4");
    tool->info = MediaInfo{20'000'000, 10'000, 1920, 1080, 0};
    tool->infoByPath.insert(small, MediaInfo{1'000'000, 10'000, 1280, 720, 0});
    tool->compressed = small;
    host->reply(QStringLiteral("net.finalizeVideoMessage"), QJsonValue(small));
    send();
    EXPECT_EQ(tool->compressedPaths, QStringList{copy});
    EXPECT_EQ(finalized().value("file_path").toString(), small);
    EXPECT_EQ(finalized().value("width").toInt(), 1280);
    EXPECT_EQ(host->account.value(transcodeKey(copy)).toString(), small);
    EXPECT_EQ(host->account.value(thumbnailKey(small)), host->account.value(thumbnailKey(copy)));

    send();
    EXPECT_EQ(tool->compressedPaths.size(), 1) << "the cached compressed file is reused";
    EXPECT_EQ(tool->thumbnails, 1) << "the cached thumbnail is reused";
    EXPECT_EQ(finalized().value("file_path").toString(), small);
}

// The compressed copy is a whole video of the user's in the cache: once the core library holds its own
// copy of what it sent, the compressed one goes. The thumbnail lies in a folder only this user enters.
TEST_F(FileServiceTest, TheCompressedCopyIsDeletedOnceSentAndTheThumbnailIsPrivate) {
    // Here the finalize reply names a different file, the core's own copy. The cached transcode
    // result then points there, and the compressed small is removed.
    const QString small = file("small.mp4");
    const QString coresCopy = file("cores_copy.mp4");
    tool->info = MediaInfo{20'000'000, 10'000, 1920, 1080, 0};
    tool->infoByPath.insert(small, MediaInfo{1'000'000, 10'000, 1280, 720, 0});
    tool->compressed = small;
    host->reply(QStringLiteral("net.finalizeVideoMessage"), QJsonValue(coresCopy));
    send();
    EXPECT_EQ(finalized().value("file_path").toString(), small);
    EXPECT_FALSE(QFile::exists(small));
    EXPECT_TRUE(QFile::exists(copy)) << "the placeholder's own file is the core library's";
    EXPECT_EQ(host->account.value(transcodeKey(copy)).toString(), coresCopy);

    // Returns the permission bits, or 0777 when stat fails, so a missing file fails both the 0700
    // and the 0600 checks.
    const auto mode = [](const QString& p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_mode & 0777 : 0777u;
    };
    const QString thumb = host->callsOf(QStringLiteral("net.updateVideoThumbnail"))
                              .value(0)
                              .json()
                              .value("file_path")
                              .toString();
    EXPECT_EQ(mode(host->cache), 0700u);
    EXPECT_EQ(mode(thumb), 0600u);
}

// With no compressed result from the tool, the original copy is finalized, and the stored
// transcode result must equal the copy itself.
TEST_F(FileServiceTest, ARefusedCompressionSendsTheUncompressedCopy) {
    tool->info = MediaInfo{20'000'000, 10'000, 1920, 1080, 0};
    tool->compressed.reset();
    send();
    EXPECT_EQ(finalized().value("file_path").toString(), copy);
    EXPECT_FALSE(host->account.value(transcodeKey(copy)).toString() != copy);
}

// Thumbnails are named by the millisecond they are made in; another made in that millisecond (here:
// every name of the next twenty seconds taken already) still gets a file of its own, and nothing is written
// over.
TEST_F(FileServiceTest, ThumbnailsMadeInOneMillisecondGetNamesOfTheirOwn) {
    // Twenty thousand consecutive millisecond names from now on are taken beforehand. Both
    // thumbnails must still land in distinct files that hold the tool's JPEG, not in an existing
    // empty one.
    FileService service;
    QDir().mkpath(host->cache);
    const qint64 from = QDateTime::currentMSecsSinceEpoch();
    for (qint64 ms = from; ms < from + 20'000; ++ms) {
        QFile taken(host->cache + QStringLiteral("/videothumb_%1.jpg").arg(ms));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    const QString first = QCoro::waitFor(service.getVideoThumbnail(file("a.mp4")));
    const QString second = QCoro::waitFor(service.getVideoThumbnail(file("b.mp4")));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    for (const QString& made : {first, second}) {
        EXPECT_TRUE(QFileInfo(made).fileName().startsWith(QStringLiteral("videothumb_")));
        QFile f(made);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), tool->jpeg);
    }
    EXPECT_EQ(host->account.value(thumbnailKey(dir.filePath("b.mp4"))).toString(), second);
}

// The cached path points at a file that does not exist, so the tool is asked once and the new file
// exists.
TEST_F(FileServiceTest, ACachedThumbnailWhoseFileIsGoneIsMadeAgain) {
    host->account.insert(thumbnailKey(copy), dir.filePath(QStringLiteral("gone.jpg")));
    FileService service;
    const QString made = QCoro::waitFor(service.getVideoThumbnail(copy));
    EXPECT_EQ(tool->thumbnails, 1);
    EXPECT_TRUE(QFile::exists(made));
}

// With nothing picked, no call goes out. A picked file sends one net.startSendAsset with a 180
// timeout, carrying the file's path, not its shown name.
TEST_F(FileServiceTest, PickingAFileSendsOneFileRequestWithTheLongTimeout) {
    FileService service;
    QCoro::waitFor(service.pickAndSendFile(QStringLiteral("G"), QStringLiteral("g1")));
    EXPECT_TRUE(host->calls.isEmpty()) << "cancelled";

    picker->file = PickedFile{QStringLiteral("shown name.pdf"), QStringLiteral("/docs/report.pdf")};
    QCoro::waitFor(service.pickAndSendFile(QStringLiteral("G"), QStringLiteral("g1")));
    ASSERT_EQ(host->calls.size(), 1);
    const FakeServiceHost::Call c = host->calls.first();
    EXPECT_EQ(c.method, QStringLiteral("net.startSendAsset"));
    EXPECT_EQ(c.timeout, 180);
    EXPECT_EQ(c.json(), (QJsonObject{{"chat_type", "G"},
                                     {"chat_id", "g1"},
                                     {"file_path", "/docs/report.pdf"},
                                     {"content_type", "file"},
                                     {"original", false},
                                     {"duration", 0},
                                     {"effect", ""}}));
}

// No picked images yields nullopt, and eight picked are cut to the first six in order.
TEST_F(FileServiceTest, PickingImagesKeepsTheFirstSix) {
    FileService service;
    EXPECT_FALSE(QCoro::waitFor(service.pickImages()).has_value());
    picker->images = QStringList{"1", "2", "3", "4", "5", "6", "7", "8"};
    EXPECT_EQ(QCoro::waitFor(service.pickImages()), (QStringList{"1", "2", "3", "4", "5", "6"}));
}

// The video pipeline runs on after pickAndSendVideo returns, so the test waits for the finalize
// call before reading the init call.
TEST_F(FileServiceTest, APickedVideoGoesThroughThePipeline) {
    picker->video = QStringLiteral("/movies/clip.mov");
    FileService service;
    QCoro::waitFor(service.pickAndSendVideo(nullptr, QStringLiteral("P"), QStringLiteral("u1")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !host->callsOf(QStringLiteral("net.finalizeVideoMessage")).isEmpty(); }));
    EXPECT_EQ(
        host->callsOf(QStringLiteral("net.initVideoMessage")).value(0).json().value("file_path").toString(),
        QStringLiteral("/movies/clip.mov"));
}

}  // namespace
