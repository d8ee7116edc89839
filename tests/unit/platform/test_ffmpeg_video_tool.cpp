/*
 * Tests the video helper against the installed ffmpeg and ffprobe: probing, thumbnails,
 * compression, time and output limits, file modes and hostile inputs, plus a queue test with a
 * script standing in for ffmpeg and a pure test of the probe parser. Clips live in one static
 * folder shared by every case of the fixture, made on first request and deleted after the suite.
 * Each case gets its own output folder and its own tool, so checks on the output folder see only
 * that case's files. Fixture cases skip when either program is not on the search path.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>

#include <sys/stat.h>
#include <ostream>

#include <qcoro/qcorotask.h>

#include "platform/ffmpeg_video_tool.h"

namespace {

// Tiny clips made by ffmpeg itself from its test pattern, so the test needs no media files. Each is
// made the first time a case asks for it, so a case run alone makes only its own.
class FfmpegVideoToolTest : public ::testing::Test {
protected:
    static bool installed() {
        return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
    }
    // Runs once after the last case, so clips made by one case are reused by all later ones
    // instead of being generated again.
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        // The skip comes before the shared folder is made, so nothing is created when ffmpeg is
        // absent.
        if (!installed()) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        if (dir == nullptr) {
            dir = new QTemporaryDir();
        }
        // A fresh output folder per case keeps the emptiness and prefix checks of the compression
        // cases independent of each other.
        outDir = std::make_unique<QTemporaryDir>();
        tool = std::make_unique<FfmpegVideoTool>(outDir->path());
    }

public:
    // Dereferences the shared folder, so it may only be called once SetUp has created it.
    static QString path(const char* name) { return dir->filePath(QString::fromLatin1(name)); }

    // The clip under its name, made on first use; fails the case when it cannot be made.
    static QString clip(const char* name) {
        const QString file = path(name);
        // An existing file is returned as it is, which is what makes the shared folder a cache.
        if (QFileInfo::exists(file)) {
            return file;
        }
        const QByteArray n(name);
        bool ok = false;
        if (n == "landscape.mp4") {
            // One second at 10 frames a second gives 10 frames of 320 x 240, with a 440 Hz tone as
            // audio; -shortest ends the file with the shorter stream.
            ok = generate({"-f", "lavfi", "-i", "testsrc=size=320x240:duration=1:rate=10", "-f", "lavfi",
                           "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                           "-c:a", "aac", "-shortest"},
                          name);
        } else if (n == "rotated.mp4") {
            // Builds the landscape clip first if needed, then copies its streams unchanged and
            // only adds a rotation tag, so stored dimensions stay 320 x 240.
            ok = generate({"-i", clip("landscape.mp4").toUtf8().constData(), "-c", "copy", "-metadata:s:v:0",
                           "rotate=90"},
                          name);
        } else if (n == "wide.mp4") {
            // 1600 x 900 at 4 Mbit/s, so compression must both scale down (to 1280 x 720, keeping
            // 16:9) and lower the rate.
            ok = generate({"-f", "lavfi", "-i", "testsrc=size=1600x900:duration=1:rate=10", "-c:v", "libx264",
                           "-pix_fmt", "yuv420p", "-b:v", "4M"},
                          name);
        } else if (n == "notes.mp4") {
            QFile text(file);
            // Plain text under a video's name, for the unreadable-input case.
            ok = text.open(QIODevice::WriteOnly) && text.write("not a video") > 0;
        }
        // An unknown name leaves ok false, so the case fails, yet the path is still returned.
        EXPECT_TRUE(ok) << "could not make " << name;
        return file;
    }

    static bool generate(std::initializer_list<const char*> args, const char* name) {
        // -nostdin keeps ffmpeg from reading the terminal, -y overwrites, and the output path goes
        // last, after all options; a run over 60 seconds or a nonzero exit counts as failure.
        QStringList list{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-y")};
        for (const char* a : args) {
            list << QString::fromUtf8(a);
        }
        list << path(name);
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), list);
        return p.waitForFinished(60'000) && p.exitCode() == 0;
    }

protected:
    static inline QTemporaryDir* dir = nullptr;
    std::unique_ptr<QTemporaryDir> outDir;
    std::unique_ptr<FfmpegVideoTool> tool;
};

TEST_F(FfmpegVideoToolTest, ProbesSizeDurationAndDimensions) {
    const auto info = QCoro::waitFor(tool->mediaInfo(clip("landscape.mp4")));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, 320);
    EXPECT_EQ(info->height, 240);
    EXPECT_EQ(info->orientation, 0);
    EXPECT_EQ(info->sizeBytes, QFileInfo(clip("landscape.mp4")).size());
    // Ten frames at 10 per second make about 1000 ms; the 100 ms margin absorbs container
    // rounding.
    EXPECT_NEAR(info->durationMs, 1000, 100);
}

TEST_F(FfmpegVideoToolTest, ReadsTheDisplayRotation) {
    const auto info = QCoro::waitFor(tool->mediaInfo(clip("rotated.mp4")));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->orientation, 90);
    // Dimensions stay as stored; the send pipeline puts the longer side first itself.
    EXPECT_EQ(info->width, 320);
    // A 90 degree rotation would swap the sides if applied, which is why 320 x 240 here shows they
    // are not.
    EXPECT_EQ(info->height, 240);
}

TEST_F(FfmpegVideoToolTest, ThumbnailIsAJpegOfTheDisplayedFrame) {
    const QByteArray jpeg = QCoro::waitFor(tool->thumbnailJpeg(clip("rotated.mp4"), 75, -1));
    // Every JPEG begins with the start-of-image marker FF D8.
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    const QImage frame = QImage::fromData(jpeg, "JPG");
    // The rotated clip's displayed frame is the stored 320 x 240 turned a quarter, hence 240 wide
    // and 320 high.
    EXPECT_EQ(frame.size(), QSize(240, 320));
}

TEST_F(FfmpegVideoToolTest, CompressesTheLongerSideTo1280AndBelowTheRecompressionRate) {
    const auto out = QCoro::waitFor(tool->compress(clip("wide.mp4"), CompressionOptions{}));
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->startsWith(outDir->path()));
    EXPECT_TRUE(QFileInfo::exists(clip("wide.mp4"))) << "the source is kept";
    const auto info = QCoro::waitFor(tool->mediaInfo(*out));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, 1280);
    EXPECT_EQ(info->height, 720);
    ASSERT_GT(info->durationMs, 0);
    // Bytes times 8 over whole seconds gives bits per second; for example 200,000 bytes over one
    // second is 1,600,000, under the 1,843,200 bound.
    EXPECT_LT(info->sizeBytes * 8 / (info->durationMs / 1000), 1'843'200);
}

TEST_F(FfmpegVideoToolTest, CompressesOneVideoAtATime) {
    // The first task is started but not awaited, so the second call arrives while the first
    // compression is still running.
    auto first = tool->compress(clip("landscape.mp4"), CompressionOptions{});
    const auto refused = QCoro::waitFor(tool->compress(clip("landscape.mp4"), CompressionOptions{}));
    EXPECT_FALSE(refused.has_value());
    EXPECT_TRUE(QCoro::waitFor(first).has_value());
    EXPECT_TRUE(QCoro::waitFor(tool->compress(clip("landscape.mp4"), CompressionOptions{})).has_value())
        << "free again once the first has finished";
}

TEST_F(FfmpegVideoToolTest, UnreadableInputsGiveNothing) {
    // The loop below uses path(), which makes nothing, so the text file is made here; missing.mp4
    // is never made.
    clip("notes.mp4");
    for (const char* name : {"notes.mp4", "missing.mp4"}) {
        EXPECT_FALSE(QCoro::waitFor(tool->mediaInfo(path(name))).has_value()) << name;
        EXPECT_TRUE(QCoro::waitFor(tool->thumbnailJpeg(path(name), 75, -1)).isEmpty()) << name;
        EXPECT_FALSE(QCoro::waitFor(tool->compress(path(name), CompressionOptions{})).has_value()) << name;
    }
    EXPECT_FALSE(QCoro::waitFor(tool->mediaInfo(dir->path())).has_value()) << "a folder is not a video";
}

TEST_F(FfmpegVideoToolTest, ARunOverItsTimeLimitIsStoppedAndLeavesNoOutput) {
    // All three time limits are set to 1 ms so the compression is cut off, and the empty folder
    // shows no partial output is left behind.
    tool->setLimits(
        {std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
    EXPECT_FALSE(QCoro::waitFor(tool->compress(clip("wide.mp4"), CompressionOptions{})).has_value());
    EXPECT_TRUE(QDir(outDir->path()).isEmpty());
}

TEST_F(FfmpegVideoToolTest, AThumbnailIsShrunkToThumbnailSize) {
    const QByteArray jpeg = QCoro::waitFor(tool->thumbnailJpeg(clip("wide.mp4"), 75, -1));
    const QImage frame = QImage::fromData(jpeg, "JPG");
    // 405 is 900 scaled by the same factor that takes 1600 to the thumbnail side, which holds for
    // a side of 720, so the aspect ratio is kept.
    EXPECT_EQ(frame.size(), QSize(FfmpegVideoTool::kThumbnailSide, 405));
}

TEST_F(FfmpegVideoToolTest, OutputPastItsCapIsStoppedAndGivesNothing) {
    FfmpegVideoTool::Limits limits;
    limits.outputBytes = 1000;  // far below one frame of the test pattern as PNG
    tool->setLimits(limits);
    EXPECT_TRUE(QCoro::waitFor(tool->thumbnailJpeg(clip("landscape.mp4"), 75, -1)).isEmpty());
    // The thumbnail and ffprobe's JSON answer both exceed 1000 bytes, so both calls are cut off by
    // the cap.
    EXPECT_TRUE(QCoro::waitFor(tool->mediaInfo(clip("landscape.mp4"))).has_value() == false)
        << "ffprobe's answer is capped too";
}

TEST_F(FfmpegVideoToolTest, CompressedCopiesAreOnlyOurs) {
    // The folder does not exist yet; the tool must create it itself, and the mode checks below
    // show how.
    const QString private_ = outDir->filePath(QStringLiteral("video_compress"));
    FfmpegVideoTool own(private_);
    const auto out = QCoro::waitFor(own.compress(clip("landscape.mp4"), CompressionOptions{}));
    ASSERT_TRUE(out.has_value());
    const auto mode = [](const QString& p) {
        struct stat st {};
        // A failed stat yields 0777, which matches neither expectation, so a missing file fails
        // the case.
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_mode & 0777 : 0777u;
    };
    EXPECT_EQ(mode(private_), 0700u);
    EXPECT_EQ(mode(*out), 0600u);
}

// Files a peer could send as a video message. Each must give no thumbnail and no media information,
// with ffmpeg bounded in what it opens, decodes and writes.
struct HostileVideo {
    const char* name;
    std::function<QString(const QString& folder)> make;
    // Defaults to the tool's own pixel limit; only the over-the-limit case lowers it.
    qint64 maxPixels = FfmpegVideoTool::kMaxPixels;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const HostileVideo& v, std::ostream* os) {
    *os << v.name;
}

class HostileVideoTest : public FfmpegVideoToolTest, public ::testing::WithParamInterface<HostileVideo> {
public:
    // Returns the path even when writing fails; the EXPECT records the failure, which the test
    // checks before going on.
    static QString write(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return file;
    }
};

TEST_P(HostileVideoTest, GivesNoThumbnailAndNoInformation) {
    QTemporaryDir folder;
    const QString file = GetParam().make(folder.path());
    // Stops the case when making its file failed, so an empty result from a missing file is not
    // taken as a pass.
    ASSERT_FALSE(HasFailure());
    FfmpegVideoTool::Limits limits;
    limits.maxPixels = GetParam().maxPixels;
    tool->setLimits(limits);
    EXPECT_TRUE(QCoro::waitFor(tool->thumbnailJpeg(file, 75, -1)).isEmpty());
    EXPECT_FALSE(QCoro::waitFor(tool->mediaInfo(file)).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileVideoTest,
    ::testing::Values(
        // A picture renamed: ffmpeg would decode any size of it (a 16000 x 16000 one took 2.3 GB).
        HostileVideo{"PictureRenamed",
                     [](const QString& folder) {
                         QImage picture(64, 64, QImage::Format_RGB32);
                         picture.fill(Qt::red);
                         const QString file = folder + QStringLiteral("/picture.mp4");
                         EXPECT_TRUE(picture.save(file, "PNG"));
                         return file;
                     }},
        // A playlist naming another local file: its thumbnail would carry that file to the next
        // recipient of a forward.
        HostileVideo{"PlaylistOfALocalFile",
                     [](const QString& folder) {
                         // An HLS playlist whose one segment is the absolute path of the landscape
                         // clip.
                         return HostileVideoTest::write(
                             folder + QStringLiteral("/playlist.mp4"),
                             "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" +
                                 FfmpegVideoToolTest::clip("landscape.mp4").toUtf8() + "\n#EXT-X-ENDLIST\n");
                     }},
        HostileVideo{"Truncated",
                     [](const QString& folder) {
                         QFile whole(FfmpegVideoToolTest::clip("landscape.mp4"));
                         EXPECT_TRUE(whole.open(QIODevice::ReadOnly));
                         // Half the bytes of a real clip, so the container ends part way through.
                         return HostileVideoTest::write(folder + QStringLiteral("/cut.mp4"),
                                                        whole.read(whole.size() / 2));
                     }},
        // A real video whose frames are larger than the decoder may allocate.
        HostileVideo{"FramesOverThePixelLimit",
                     [](const QString&) { return FfmpegVideoToolTest::clip("landscape.mp4"); }, 100 * 100}),
    [](const ::testing::TestParamInfo<HostileVideo>& info) { return std::string(info.param.name); });

// Received videos each ask for a thumbnail; ffmpeg runs for one at a time. A stand-in ffmpeg on the
// search path records whether two runs ever overlapped.
TEST(FfmpegThumbnailQueue, RunsOneThumbnailJobAtATime) {
    QTemporaryDir bin;
    const QString log = bin.filePath(QStringLiteral("log"));
    const QString script = bin.filePath(QStringLiteral("ffmpeg"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // mkdir serves as an atomic lock: if the busy folder already exists another run is active
        // and an overlap is logged; exit 1 makes each thumbnail fail.
        f.write(QStringLiteral("#!/bin/sh\n"
                               "if ! mkdir '%1/busy' 2>/dev/null; then echo overlap >> '%2'; fi\n"
                               "sleep 0.2\n"
                               "echo run >> '%2'\n"
                               "rmdir '%1/busy' 2>/dev/null\n"
                               "exit 1\n")
                    .arg(bin.path(), log)
                    .toUtf8());
        f.close();
        ASSERT_TRUE(
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    QFile video(bin.filePath(QStringLiteral("a.mp4")));
    ASSERT_TRUE(video.open(QIODevice::WriteOnly) && video.write("x") == 1);
    video.close();
    const QByteArray savedPath = qgetenv("PATH");
    // PATH is changed only while the tool is constructed; the three runs logged below show the
    // tool keeps using the ffmpeg found then.
    qputenv("PATH", bin.path().toUtf8() + ':' + savedPath);
    FfmpegVideoTool tool(bin.path());
    qputenv("PATH", savedPath);
    FfmpegVideoTool::Limits limits;
    // Ten seconds leaves each 0.2 second run well inside the thumbnail limit.
    limits.thumbnail = std::chrono::milliseconds(10'000);
    tool.setLimits(limits);

    // All three tasks are started before any is awaited, so they compete for ffmpeg.
    auto first = tool.thumbnailJpeg(video.fileName(), 75, -1);
    auto second = tool.thumbnailJpeg(video.fileName(), 75, -1);
    auto third = tool.thumbnailJpeg(video.fileName(), 75, -1);
    EXPECT_TRUE(QCoro::waitFor(first).isEmpty());
    EXPECT_TRUE(QCoro::waitFor(second).isEmpty());
    EXPECT_TRUE(QCoro::waitFor(third).isEmpty());
    QFile record(log);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // Exactly three runs and no overlap line means the runs were serialised.
    EXPECT_EQ(record.readAll(), QByteArray("run\nrun\nrun\n"));
}

TEST(FfmpegProbeReader, ReadsRotationFromSideDataOrTag) {
    const auto read = [](const char* json) {
        return FfmpegVideoTool::parseProbe(QJsonDocument::fromJson(QByteArray(json)).object());
    };
    const auto sideData = read(R"({"streams":[{"codec_type":"video","width":1920,"height":1080,
        "side_data_list":[{"rotation":-90}]}],"format":{"duration":"2.5","size":"1000"}})");
    ASSERT_TRUE(sideData.has_value());
    // A side-data rotation of -90 is brought into range as 270; the duration string of 2.5 seconds
    // becomes 2500 ms and the size string 1000 bytes.
    EXPECT_EQ(sideData->orientation, 270);
    EXPECT_DOUBLE_EQ(sideData->durationMs, 2500);
    EXPECT_EQ(sideData->sizeBytes, 1000);
    const auto tag = read(R"({"streams":[{"codec_type":"video","tags":{"rotate":"180"}}]})");
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(tag->orientation, 180);
    // With no format object the duration stays 0.
    EXPECT_DOUBLE_EQ(tag->durationMs, 0);
    // Neither an audio stream nor a video stream marked as an attached picture counts as the
    // video, so nothing is returned.
    EXPECT_FALSE(read(R"({"streams":[{"codec_type":"audio"},
        {"codec_type":"video","disposition":{"attached_pic":1}}]})")
                     .has_value());
}

}  // namespace
