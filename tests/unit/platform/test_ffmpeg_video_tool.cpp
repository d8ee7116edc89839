#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "platform/ffmpeg_video_tool.h"

namespace {

// Tiny clips made by ffmpeg itself from its test pattern, so the test needs no media files.
class FfmpegVideoToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()) {
            return;
        }
        dir = new QTemporaryDir();
        ok = generate({"-f", "lavfi", "-i", "testsrc=size=320x240:duration=1:rate=10", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                       "aac", "-shortest"},
                      "landscape.mp4") &&
             generate({"-i", path("landscape.mp4").toUtf8().constData(), "-c", "copy", "-metadata:s:v:0",
                       "rotate=90"},
                      "rotated.mp4") &&
             generate({"-f", "lavfi", "-i", "testsrc=size=1600x900:duration=1:rate=10", "-c:v", "libx264",
                       "-pix_fmt", "yuv420p", "-b:v", "4M"},
                      "wide.mp4");
        QFile text(path("notes.mp4"));
        ok = ok && text.open(QIODevice::WriteOnly) && text.write("not a video") > 0;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        if (dir == nullptr) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        ASSERT_TRUE(ok) << "could not generate the test clips";
        outDir = std::make_unique<QTemporaryDir>();
        tool = std::make_unique<FfmpegVideoTool>(outDir->path());
    }

    static QString path(const char* name) { return dir->filePath(QString::fromLatin1(name)); }

    static bool generate(std::initializer_list<const char*> args, const char* name) {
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

    static inline QTemporaryDir* dir = nullptr;
    static inline bool ok = false;
    std::unique_ptr<QTemporaryDir> outDir;
    std::unique_ptr<FfmpegVideoTool> tool;
};

TEST_F(FfmpegVideoToolTest, ProbesSizeDurationAndDimensions) {
    const auto info = QCoro::waitFor(tool->mediaInfo(path("landscape.mp4")));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, 320);
    EXPECT_EQ(info->height, 240);
    EXPECT_EQ(info->orientation, 0);
    EXPECT_EQ(info->sizeBytes, QFileInfo(path("landscape.mp4")).size());
    EXPECT_NEAR(info->durationMs, 1000, 100);
}

TEST_F(FfmpegVideoToolTest, ReadsTheDisplayRotation) {
    const auto info = QCoro::waitFor(tool->mediaInfo(path("rotated.mp4")));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->orientation, 90);
    // Dimensions stay as stored; the send pipeline puts the longer side first itself.
    EXPECT_EQ(info->width, 320);
    EXPECT_EQ(info->height, 240);
}

TEST_F(FfmpegVideoToolTest, ThumbnailIsAJpegOfTheDisplayedFrame) {
    const QByteArray jpeg = QCoro::waitFor(tool->thumbnailJpeg(path("rotated.mp4"), 75, -1));
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    const QImage frame = QImage::fromData(jpeg, "JPG");
    EXPECT_EQ(frame.size(), QSize(240, 320));
}

TEST_F(FfmpegVideoToolTest, CompressesTheLongerSideTo1280AndBelowTheRecompressionRate) {
    const auto out = QCoro::waitFor(tool->compress(path("wide.mp4"), CompressionOptions{}));
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->startsWith(outDir->path()));
    EXPECT_TRUE(QFileInfo::exists(path("wide.mp4"))) << "the source is kept";
    const auto info = QCoro::waitFor(tool->mediaInfo(*out));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, 1280);
    EXPECT_EQ(info->height, 720);
    ASSERT_GT(info->durationMs, 0);
    EXPECT_LT(info->sizeBytes * 8 / (info->durationMs / 1000), 1'843'200);
}

TEST_F(FfmpegVideoToolTest, CompressesOneVideoAtATime) {
    auto first = tool->compress(path("landscape.mp4"), CompressionOptions{});
    const auto refused = QCoro::waitFor(tool->compress(path("landscape.mp4"), CompressionOptions{}));
    EXPECT_FALSE(refused.has_value());
    EXPECT_TRUE(QCoro::waitFor(first).has_value());
    EXPECT_TRUE(QCoro::waitFor(tool->compress(path("landscape.mp4"), CompressionOptions{})).has_value())
        << "free again once the first has finished";
}

TEST_F(FfmpegVideoToolTest, UnreadableInputsGiveNothing) {
    for (const char* name : {"notes.mp4", "missing.mp4"}) {
        EXPECT_FALSE(QCoro::waitFor(tool->mediaInfo(path(name))).has_value()) << name;
        EXPECT_TRUE(QCoro::waitFor(tool->thumbnailJpeg(path(name), 75, -1)).isEmpty()) << name;
        EXPECT_FALSE(QCoro::waitFor(tool->compress(path(name), CompressionOptions{})).has_value()) << name;
    }
    EXPECT_FALSE(QCoro::waitFor(tool->mediaInfo(dir->path())).has_value()) << "a folder is not a video";
}

TEST_F(FfmpegVideoToolTest, ARunOverItsTimeLimitIsStoppedAndLeavesNoOutput) {
    tool->setLimits(
        {std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
    EXPECT_FALSE(QCoro::waitFor(tool->compress(path("wide.mp4"), CompressionOptions{})).has_value());
    EXPECT_TRUE(QDir(outDir->path()).isEmpty());
}

TEST(FfmpegProbeReader, ReadsRotationFromSideDataOrTag) {
    const auto read = [](const char* json) {
        return FfmpegVideoTool::parseProbe(QJsonDocument::fromJson(QByteArray(json)).object());
    };
    const auto sideData = read(R"({"streams":[{"codec_type":"video","width":1920,"height":1080,
        "side_data_list":[{"rotation":-90}]}],"format":{"duration":"2.5","size":"1000"}})");
    ASSERT_TRUE(sideData.has_value());
    EXPECT_EQ(sideData->orientation, 270);
    EXPECT_DOUBLE_EQ(sideData->durationMs, 2500);
    EXPECT_EQ(sideData->sizeBytes, 1000);
    const auto tag = read(R"({"streams":[{"codec_type":"video","tags":{"rotate":"180"}}]})");
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(tag->orientation, 180);
    EXPECT_DOUBLE_EQ(tag->durationMs, 0);
    EXPECT_FALSE(read(R"({"streams":[{"codec_type":"audio"},
        {"codec_type":"video","disposition":{"attached_pic":1}}]})")
                     .has_value());
}

}  // namespace
