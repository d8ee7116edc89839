#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <coroutine>
#include <deque>

#include "platform/video_tool.h"

// The video tool on FFmpeg's command-line programs. Each operation runs ffprobe or ffmpeg as a child
// process with an argument list (no shell), reading only local files, with a time limit after which the
// process is killed.
class FfmpegVideoTool : public VideoTool {
public:
    // The container formats a video message comes in (FFmpeg's demuxer names); anything else, a
    // playlist or a picture among them, is refused before it is read.
    static constexpr const char* kContainerFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts";
    // The largest frame decoded, in pixels: above 8K video, far below a crafted picture's.
    static constexpr qint64 kMaxPixels = 8192LL * 4352LL;
    // The longer side of a thumbnail at most; smaller frames keep their size.
    static constexpr int kThumbnailSide = 720;

    struct Limits {
        std::chrono::milliseconds probe{20'000};
        std::chrono::milliseconds thumbnail{30'000};
        std::chrono::milliseconds compression{15 * 60'000};
        // A run that writes more than this to its standard output is stopped and fails.
        qint64 outputBytes = 8 * 1024 * 1024;
        qint64 maxPixels = kMaxPixels;
    };

    // outputDir receives compressed files; empty means the application cache directory. The programs
    // are looked up on the search path.
    explicit FfmpegVideoTool(QString outputDir = {});

    void setLimits(const Limits& limits) { _limits = limits; }

    QCoro::Task<std::optional<MediaInfo>> mediaInfo(QString path) override;
    QCoro::Task<QByteArray> thumbnailJpeg(QString path, int quality, qint64 positionMs) override;
    QCoro::Task<std::optional<QString>> compress(QString path, CompressionOptions options) override;
    void setLogLevel(int level) override;
    // The value of FFmpeg's -loglevel for the tool's level.
    static QString ffmpegLogLevel(int level);

    // Reads ffprobe's JSON (-show_format -show_streams) of one file; none when it names no video stream.
    static std::optional<MediaInfo> parseProbe(const QJsonObject& probe);

    // The longest side a compressed video may have, and the video and audio bit rates of each quality;
    // Medium stays below the rate at which the send pipeline compresses, so its output is never
    // compressed again.
    static int maxSideFor(VideoQuality quality);
    static int videoKbpsFor(VideoQuality quality);
    static constexpr int kAudioKbps = 96;

private:
    struct RunResult {
        bool ok = false;
        QByteArray out;
    };
    QCoro::Task<RunResult> run(QString program, QStringList args, std::chrono::milliseconds limit);
    struct TurnAwaiter;
    void releaseThumbnailTurn();

    QString _outputDir;
    Limits _limits;
    QString _ffmpeg;
    QString _ffprobe;
    bool _compressing = false;
    QString _logLevel = QStringLiteral("error");
    bool _thumbnailBusy = false;
    std::deque<std::coroutine_handle<>> _thumbnailWaiters;
};
