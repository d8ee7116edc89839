/*
 * Runs ffprobe and ffmpeg as child processes to read a video's facts, take one thumbnail frame and
 * make a smaller H.264 copy. Each public task first resolves its input to an absolute regular
 * file. It then builds arguments that confine reading to local files of the listed container
 * formats, and passes them to run, which caps both running time and output size. Thumbnails queue
 * for a single turn that is handed on through the event loop, while a compression requested during
 * another is refused outright. parseProbe turns the probe's JSON into MediaInfo, and mediaInfo
 * falls back to the size on disk.
 */
#include "platform/ffmpeg_video_tool.h"

#include <algorithm>

#include "platform/platform_slot.h"
#include "platform/private_path.h"
#include "platform/process_awaits.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>

Q_LOGGING_CATEGORY(lcVideoTool, "corvane.video")

namespace {

// Every run reads its one input through the file protocol only and opens it only as one of the
// container formats a video message comes in, so a crafted file (a playlist or concat list named .mp4,
// a huge picture renamed) cannot make the tool open other files or network addresses, and no frame
// larger than a real video's is ever decoded.
QStringList inputArgs(const QString& absolutePath, qint64 maxPixels) {
    // The whitelists come before -i, so they apply to this input; the file: prefix keeps a colon
    // in the path from being read as a protocol name.
    return {QStringLiteral("-protocol_whitelist"),
            QStringLiteral("file"),
            QStringLiteral("-format_whitelist"),
            QString::fromLatin1(FfmpegVideoTool::kContainerFormats),
            QStringLiteral("-max_pixels"),
            QString::number(maxPixels),
            QStringLiteral("-i"),
            QStringLiteral("file:") + absolutePath};
}

// Progress statistics are never read, so they are not written either, whatever the log level.
QStringList ffmpegPrefix(const QString& logLevel) {
    // -nostdin keeps ffmpeg from reading commands on stdin; run also points stdin at the null
    // device.
    return {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
            QStringLiteral("-loglevel"), logLevel};
}

// The absolute path of a regular local file, or the empty text.
QString regularFile(const QString& path) {
    const QFileInfo info(path);
    // Directories, missing paths and the empty text all give the empty text, which every caller
    // here treats as failure.
    if (path.isEmpty() || !info.isFile()) {
        return {};
    }
    return info.absoluteFilePath();
}

int normalizedRotation(double degrees) {
    // Rounds to the nearest quarter turn and folds negatives into 0..270: -90 gives quarter -1,
    // (-1 % 4 + 4) % 4 = 3, so 270; 450 gives 5, so 90.
    const int quarter = static_cast<int>(std::lround(degrees / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

double numberOf(const QJsonValue& value) {
    // Values may come as JSON numbers or as text; text that does not parse, or parses to an
    // infinite value, counts as 0.
    if (value.isDouble()) {
        return value.toDouble();
    }
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

QString findProgram(const char* name) {
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    // With no match on the PATH the bare name is kept, so a missing tool shows up later as a
    // failed start in run, where it is logged.
    return found.isEmpty() ? QString::fromLatin1(name) : found;
}

}  // namespace

FfmpegVideoTool::FfmpegVideoTool(QString outputDir)
    : _outputDir(std::move(outputDir)), _ffmpeg(findProgram("ffmpeg")), _ffprobe(findProgram("ffprobe")) {}

QString FfmpegVideoTool::ffmpegLogLevel(int level) {
    // Indexed by verbosity, 0 quiet to 6 debug; out-of-range levels clamp, so -3 gives quiet and 9
    // gives debug.
    static const char* const kLevels[] = {"quiet", "fatal", "error", "warning", "info", "verbose", "debug"};
    return QString::fromLatin1(kLevels[std::clamp(level, 0, 6)]);
}

void FfmpegVideoTool::setLogLevel(int level) {
    _logLevel = ffmpegLogLevel(level);
}

int FfmpegVideoTool::maxSideFor(VideoQuality quality) {
    // Default and Medium share 1280; any value outside the enum also reaches the final return.
    switch (quality) {
        case VideoQuality::Low:
            return 960;
        case VideoQuality::High:
            return 1920;
        case VideoQuality::Default:
        case VideoQuality::Medium:
            break;
    }
    return 1280;
}

int FfmpegVideoTool::videoKbpsFor(VideoQuality quality) {
    // Unlike the side, Default and Medium differ here: both cap at 1280, but Default gets 2500
    // kbps and Medium 1500.
    switch (quality) {
        case VideoQuality::Low:
            return 800;
        case VideoQuality::High:
            return 4000;
        case VideoQuality::Default:
            return 2500;
        case VideoQuality::Medium:
            break;
    }
    return 1500;
}

std::optional<MediaInfo> FfmpegVideoTool::parseProbe(const QJsonObject& probe) {
    const QJsonArray streams = probe.value(QStringLiteral("streams")).toArray();
    QJsonObject video;
    // The first video stream that is not an attached picture (cover art) is taken; later video
    // streams are ignored.
    for (const QJsonValue& s : streams) {
        const QJsonObject stream = s.toObject();
        const bool attachedPicture = stream.value(QStringLiteral("disposition"))
                                         .toObject()
                                         .value(QStringLiteral("attached_pic"))
                                         .toInt() == 1;
        if (stream.value(QStringLiteral("codec_type")).toString() == QStringLiteral("video") &&
            !attachedPicture) {
            video = stream;
            break;
        }
    }
    // With no such stream the file is not treated as a video, and callers get nothing.
    if (video.isEmpty()) {
        return std::nullopt;
    }
    const QJsonObject format = probe.value(QStringLiteral("format")).toObject();

    MediaInfo info;
    info.width = video.value(QStringLiteral("width")).toInt();
    info.height = video.value(QStringLiteral("height")).toInt();
    // The container's duration is preferred over the stream's; a missing or non-positive value
    // leaves 0 ms, and 12.5 seconds becomes 12500 ms.
    double seconds = numberOf(format.value(QStringLiteral("duration")));
    if (seconds <= 0) {
        seconds = numberOf(video.value(QStringLiteral("duration")));
    }
    info.durationMs = seconds > 0 ? seconds * 1000.0 : 0;
    info.sizeBytes = static_cast<qint64>(numberOf(format.value(QStringLiteral("size"))));

    // The display matrix is where FFmpeg reports rotation; older muxers left a "rotate" tag instead.
    bool rotationFound = false;
    // The first side-data entry with a numeric rotation decides, e.g. a rotation of -90 becomes
    // orientation 270.
    for (const QJsonValue& sd : video.value(QStringLiteral("side_data_list")).toArray()) {
        const QJsonValue rotation = sd.toObject().value(QStringLiteral("rotation"));
        if (rotation.isDouble()) {
            info.orientation = normalizedRotation(rotation.toDouble());
            rotationFound = true;
            break;
        }
    }
    if (!rotationFound) {
        const QJsonValue tag = video.value(QStringLiteral("tags")).toObject().value(QStringLiteral("rotate"));
        // The tag goes through numberOf, so text or a number both work; with neither source,
        // orientation keeps MediaInfo's default.
        if (!tag.isUndefined()) {
            info.orientation = normalizedRotation(numberOf(tag));
        }
    }
    return info;
}

// Waits for the thumbnail turn; the releasing job hands the turn to the next waiter through the event
// loop, so no job resumes inside another's frame.
struct FfmpegVideoTool::TurnAwaiter {
    FfmpegVideoTool& tool;
    // Takes the turn at once when it is free, without suspending; otherwise the caller is queued
    // in arrival order.
    bool await_ready() const noexcept {
        if (!tool._thumbnailBusy) {
            tool._thumbnailBusy = true;
            return true;
        }
        return false;
    }
    void await_suspend(std::coroutine_handle<> waiter) { tool._thumbnailWaiters.push_back(waiter); }
    void await_resume() const noexcept {}
};

// The busy flag stays set while a waiter exists: the turn passes straight to that waiter, so no
// newcomer can take it in between.
void FfmpegVideoTool::releaseThumbnailTurn() {
    if (_thumbnailWaiters.empty()) {
        _thumbnailBusy = false;
        return;
    }
    const std::coroutine_handle<> next = _thumbnailWaiters.front();
    _thumbnailWaiters.pop_front();
    // Resuming from the event loop rather than here lets the releasing coroutine finish unwinding
    // before the next one runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<FfmpegVideoTool::RunResult> FfmpegVideoTool::run(QString program, QStringList args,
                                                             std::chrono::milliseconds limit) {
    // process, out and overflow live in the coroutine frame, so the handler's references stay
    // valid across the awaits below.
    QProcess process;
    // Output is gathered as it comes so that a run writing more than any real answer is stopped
    // before it fills the client's memory.
    QByteArray out;
    bool overflow = false;
    const qint64 outputCap = _limits.outputBytes;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [&process, &out, &overflow, outputCap] {
                         out += process.readAllStandardOutput();
                         // kill is sent once; output that arrives before the process dies is still
                         // appended, and the check after finishing catches it.
                         if (out.size() > outputCap && !overflow) {
                             overflow = true;
                             process.kill();
                         }
                     });
    process.setProgram(program);
    process.setArguments(args);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    const bool started = co_await ProcessAwaits::start(process, QIODevice::ReadOnly);
    if (!started) {
        qCWarning(lcVideoTool) << "cannot start" << program;
        co_return RunResult{};
    }
    const bool finished = co_await ProcessAwaits::finished(process, limit);
    // On timeout the child is killed and waited for up to five seconds before the frame and its
    // QProcess go away.
    if (!finished) {
        qCWarning(lcVideoTool) << QFileInfo(program).fileName() << "over its time limit, stopped";
        process.kill();
        co_await ProcessAwaits::finished(process, std::chrono::milliseconds(5000));
        co_return RunResult{};
    }
    // Output still buffered when the process ended has not reached the handler, so it is read here
    // and the cap checked again.
    out += process.readAllStandardOutput();
    if (overflow || out.size() > outputCap) {
        qCDebug(lcVideoTool) << QFileInfo(program).fileName() << "wrote more than" << outputCap
                             << "bytes, stopped";
        co_return RunResult{};
    }
    RunResult result;
    // A crash or a nonzero exit code counts as failure, and stderr is then logged at debug level.
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    result.out = std::move(out);
    if (!result.ok) {
        qCDebug(lcVideoTool) << QFileInfo(program).fileName() << "failed:" << process.readAllStandardError();
    }
    co_return result;
}

QCoro::Task<std::optional<MediaInfo>> FfmpegVideoTool::mediaInfo(QString path) {
    const QString file = regularFile(path);
    if (file.isEmpty()) {
        co_return std::nullopt;
    }
    // Asks for the container and all its streams as JSON, with only errors on stderr.
    QStringList args{QStringLiteral("-v"),   QStringLiteral("error"),        QStringLiteral("-print_format"),
                     QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams")};
    args += inputArgs(file, _limits.maxPixels);
    const RunResult r = co_await run(_ffprobe, args, _limits.probe);
    if (!r.ok) {
        co_return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(r.out);
    if (!doc.isObject()) {
        co_return std::nullopt;
    }
    std::optional<MediaInfo> info = parseProbe(doc.object());
    // A container that states no size gets the file's size on disk.
    if (info && info->sizeBytes <= 0) {
        info->sizeBytes = QFileInfo(file).size();
    }
    co_return info;
}

QCoro::Task<QByteArray> FfmpegVideoTool::thumbnailJpeg(QString path, int quality, qint64 positionMs) {
    const QString file = regularFile(path);
    if (file.isEmpty()) {
        co_return QByteArray();
    }
    // Received videos each ask for a thumbnail; one ffmpeg at a time keeps a burst of them from
    // running the machine out of memory.
    co_await TurnAwaiter{*this};
    // The guard releases the turn on every co_return below, failures included.
    struct Turn {
        FfmpegVideoTool& tool;
        ~Turn() { tool.releaseThumbnailTurn(); }
    } turn{*this};
    QStringList args = ffmpegPrefix(_logLevel);
    // -ss before the input seeks within it, e.g. 1500 ms becomes "1.500"; a negative position
    // skips the seek and takes the first frame.
    if (positionMs >= 0) {
        args << QStringLiteral("-ss") << QString::number(static_cast<double>(positionMs) / 1000.0, 'f', 3);
    }
    args += inputArgs(file, _limits.maxPixels);
    // One frame, rotated for display and shrunk to thumbnail size (never enlarged), handed over
    // losslessly; Qt then writes the JPEG so that the quality number means what it means everywhere
    // else in the client.
    const QString fit =
        QStringLiteral("scale=w='min(iw,%1)':h='min(ih,%1)':force_original_aspect_ratio=decrease")
            .arg(kThumbnailSide);
    args << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-vf") << fit
         << QStringLiteral("-an") << QStringLiteral("-c:v") << QStringLiteral("png") << QStringLiteral("-f")
         << QStringLiteral("image2pipe") << QStringLiteral("pipe:1");
    const RunResult r = co_await run(_ffmpeg, args, _limits.thumbnail);
    if (!r.ok || r.out.isEmpty()) {
        co_return QByteArray();
    }
    // Decoding the PNG also checks that ffmpeg really wrote an image.
    const QImage frame = QImage::fromData(r.out, "PNG");
    if (frame.isNull()) {
        co_return QByteArray();
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!frame.save(&buffer, "JPG", quality)) {
        co_return QByteArray();
    }
    co_return jpeg;
}

QCoro::Task<std::optional<QString>> FfmpegVideoTool::compress(QString path, CompressionOptions options) {
    // One compression at a time: a second request while one runs gets nothing at once instead of
    // waiting.
    if (_compressing) {
        co_return std::nullopt;
    }
    const QString file = regularFile(path);
    if (file.isEmpty()) {
        co_return std::nullopt;
    }
    // Set only after the input checks pass, and cleared by Release on every exit below.
    _compressing = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{_compressing};

    const QString dir = _outputDir.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                  QStringLiteral("/video_compress")
                            : _outputDir;
    // Compressed copies are whole videos of the user's: only this user may read them.
    if (!PrivatePath::makeDir(dir)) {
        co_return std::nullopt;
    }
    // Named from the input's base name and the current time in ms, e.g. clip_<ms>.mp4; -n makes
    // ffmpeg fail rather than overwrite an existing file of that name.
    const QString output = QStringLiteral("%1/%2_%3.mp4")
                               .arg(dir, QFileInfo(file).completeBaseName(),
                                    QString::number(QDateTime::currentMSecsSinceEpoch()));

    // For Low (side 960), a 1920x1080 video gets w = trunc(960/2)*2 = 960 and h = -2, which ffmpeg
    // sets to the even height keeping the aspect, 540; a 640x480 video stays 640 wide.
    const int side = maxSideFor(options.quality);
    const int kbps = videoKbpsFor(options.quality);
    // The longer side is capped without enlarging small videos; both sides stay even for yuv420p.
    const QString scale = QStringLiteral(
                              "scale=w='if(gte(iw,ih),trunc(min(iw,%1)/2)*2,-2)':"
                              "h='if(gte(iw,ih),-2,trunc(min(ih,%1)/2)*2)'")
                              .arg(side);
    QStringList args = ffmpegPrefix(_logLevel);
    args += inputArgs(file, _limits.maxPixels);
    // Only the first video stream is kept; the trailing ? on the audio map lets a silent video
    // pass without an error.
    args << QStringLiteral("-map") << QStringLiteral("0:v:0");
    if (options.includeAudio) {
        args << QStringLiteral("-map") << QStringLiteral("0:a:0?");
    }
    // A maxrate equal to the target and a buffer of twice it keep the rate near kbps, e.g. Medium
    // gets 1500k with a 3000k buffer.
    args << QStringLiteral("-vf") << scale << QStringLiteral("-c:v") << QStringLiteral("libx264")
         << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-pix_fmt")
         << QStringLiteral("yuv420p") << QStringLiteral("-b:v") << QStringLiteral("%1k").arg(kbps)
         << QStringLiteral("-maxrate") << QStringLiteral("%1k").arg(kbps) << QStringLiteral("-bufsize")
         << QStringLiteral("%1k").arg(kbps * 2);
    // -fpsmax lowers a higher frame rate to this value and leaves lower ones alone; 0 or less
    // keeps the source rate.
    if (options.frameRate > 0) {
        args << QStringLiteral("-fpsmax") << QString::number(options.frameRate);
    }
    if (options.includeAudio) {
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
             << QStringLiteral("%1k").arg(kAudioKbps);
    } else {
        args << QStringLiteral("-an");
    }
    // +faststart moves the index to the front of the file, so playback can begin before the whole
    // file has arrived.
    args << QStringLiteral("-movflags") << QStringLiteral("+faststart") << QStringLiteral("-n")
         << QStringLiteral("file:") + output;

    const RunResult r = co_await run(_ffmpeg, args, _limits.compression);
    // Any failure removes the partial output; the copy must exist and take the private file mode
    // before its path is returned.
    if (!r.ok || !QFileInfo(output).isFile() || !QFile::setPermissions(output, PrivatePath::kFileMode)) {
        QFile::remove(output);
        co_return std::nullopt;
    }
    co_return output;
}

// The interface's default: the desktop implementation, until a test installs another.
CORVANE_PLATFORM_SLOT(VideoTool, FfmpegVideoTool)
