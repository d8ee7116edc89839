#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// What the video tool reports of one file; each value is 0 when the file does not say.
struct MediaInfo {
    qint64 sizeBytes = 0;
    double durationMs = 0;
    // As stored in the stream, before the display rotation is applied.
    int width = 0;
    int height = 0;
    // Clockwise display rotation in degrees: 0, 90, 180 or 270.
    int orientation = 0;
};

// The tool's quality levels, in order; Medium is the one the send pipeline uses.
enum class VideoQuality { Default, Low, Medium, High };

struct CompressionOptions {
    VideoQuality quality = VideoQuality::Medium;
    int frameRate = 30;
    bool includeAudio = true;
};

// Probe, thumbnail and compression of video files. Every operation answers a failure as a value (none,
// empty bytes) rather than raising.
class VideoTool {
public:
    virtual ~VideoTool() = default;

    // Media information of the file, or none when it cannot be read.
    virtual QCoro::Task<std::optional<MediaInfo>> mediaInfo(QString path) = 0;

    // A frame as JPEG bytes of the given quality (0..100); a negative position takes the first frame.
    // Empty when no frame could be made.
    virtual QCoro::Task<QByteArray> thumbnailJpeg(QString path, int quality, qint64 positionMs) = 0;

    // A compressed copy of the file (the source is kept), or none on failure. The tool compresses one
    // video at a time: a request made while another runs is refused (none).
    virtual QCoro::Task<std::optional<QString>> compress(QString path, CompressionOptions options) = 0;

    // The tool's log level on its own scale: 0 quiet, 1 fatal, 2 error, 3 warning, 4 info, 5 verbose,
    // 6 debug; anything above 6 counts as 6 and below 0 as 0. What it logs is read only on a failure.
    virtual void setLogLevel(int level) { Q_UNUSED(level); }

    static VideoTool& instance();
    static void setInstance(std::unique_ptr<VideoTool> tool);
};
