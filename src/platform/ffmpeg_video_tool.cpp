#include "platform/ffmpeg_video_tool.h"

#include <algorithm>

#include <QBuffer>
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

#include <qcoro/qcoroprocess.h>

Q_LOGGING_CATEGORY(lcVideoTool, "corvane.video")

namespace {

// Every run reads its one input through the file protocol only, so a crafted file (a playlist, a
// concat list) cannot make the tool open network addresses or other files.
QStringList inputArgs(const QString& absolutePath) {
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-i"),
            QStringLiteral("file:") + absolutePath};
}

// Progress statistics are never read, so they are not written either, whatever the log level.
QStringList ffmpegPrefix(const QString& logLevel) {
    return {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
            QStringLiteral("-loglevel"), logLevel};
}

// The absolute path of a regular local file, or the empty text.
QString regularFile(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) {
        return {};
    }
    return info.absoluteFilePath();
}

int normalizedRotation(double degrees) {
    const int quarter = static_cast<int>(std::lround(degrees / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

double numberOf(const QJsonValue& value) {
    if (value.isDouble()) {
        return value.toDouble();
    }
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

QString findProgram(const char* name) {
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    return found.isEmpty() ? QString::fromLatin1(name) : found;
}

}  // namespace

FfmpegVideoTool::FfmpegVideoTool(QString outputDir)
    : _outputDir(std::move(outputDir)), _ffmpeg(findProgram("ffmpeg")), _ffprobe(findProgram("ffprobe")) {}

QString FfmpegVideoTool::ffmpegLogLevel(int level) {
    static const char* const kLevels[] = {"quiet", "fatal", "error", "warning", "info", "verbose", "debug"};
    return QString::fromLatin1(kLevels[std::clamp(level, 0, 6)]);
}

void FfmpegVideoTool::setLogLevel(int level) {
    _logLevel = ffmpegLogLevel(level);
}

int FfmpegVideoTool::maxSideFor(VideoQuality quality) {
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
    if (video.isEmpty()) {
        return std::nullopt;
    }
    const QJsonObject format = probe.value(QStringLiteral("format")).toObject();

    MediaInfo info;
    info.width = video.value(QStringLiteral("width")).toInt();
    info.height = video.value(QStringLiteral("height")).toInt();
    double seconds = numberOf(format.value(QStringLiteral("duration")));
    if (seconds <= 0) {
        seconds = numberOf(video.value(QStringLiteral("duration")));
    }
    info.durationMs = seconds > 0 ? seconds * 1000.0 : 0;
    info.sizeBytes = static_cast<qint64>(numberOf(format.value(QStringLiteral("size"))));

    // The display matrix is where FFmpeg reports rotation; older muxers left a "rotate" tag instead.
    bool rotationFound = false;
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
        if (!tag.isUndefined()) {
            info.orientation = normalizedRotation(numberOf(tag));
        }
    }
    return info;
}

QCoro::Task<FfmpegVideoTool::RunResult> FfmpegVideoTool::run(QString program, QStringList args,
                                                             std::chrono::milliseconds limit) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    auto coProcess = qCoro(process);
    const bool started = co_await coProcess.start(QIODevice::ReadOnly);
    if (!started) {
        qCWarning(lcVideoTool) << "cannot start" << program;
        co_return RunResult{};
    }
    const bool finished = co_await coProcess.waitForFinished(limit);
    if (!finished) {
        qCWarning(lcVideoTool) << QFileInfo(program).fileName() << "over its time limit, stopped";
        process.kill();
        co_await coProcess.waitForFinished(std::chrono::milliseconds(5000));
        co_return RunResult{};
    }
    RunResult result;
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    result.out = process.readAllStandardOutput();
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
    QStringList args{QStringLiteral("-v"),   QStringLiteral("error"),        QStringLiteral("-print_format"),
                     QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams")};
    args += inputArgs(file);
    const RunResult r = co_await run(_ffprobe, args, _limits.probe);
    if (!r.ok) {
        co_return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(r.out);
    if (!doc.isObject()) {
        co_return std::nullopt;
    }
    std::optional<MediaInfo> info = parseProbe(doc.object());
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
    QStringList args = ffmpegPrefix(_logLevel);
    if (positionMs >= 0) {
        args << QStringLiteral("-ss") << QString::number(static_cast<double>(positionMs) / 1000.0, 'f', 3);
    }
    args += inputArgs(file);
    // One frame, rotated for display, handed over losslessly; Qt then writes the JPEG so that the
    // quality number means what it means everywhere else in the client.
    args << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-an")
         << QStringLiteral("-c:v") << QStringLiteral("png") << QStringLiteral("-f")
         << QStringLiteral("image2pipe") << QStringLiteral("pipe:1");
    const RunResult r = co_await run(_ffmpeg, args, _limits.thumbnail);
    if (!r.ok || r.out.isEmpty()) {
        co_return QByteArray();
    }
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
    if (_compressing) {
        co_return std::nullopt;
    }
    const QString file = regularFile(path);
    if (file.isEmpty()) {
        co_return std::nullopt;
    }
    _compressing = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{_compressing};

    const QString dir = _outputDir.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                  QStringLiteral("/video_compress")
                            : _outputDir;
    if (!QDir().mkpath(dir)) {
        co_return std::nullopt;
    }
    const QString output = QStringLiteral("%1/%2_%3.mp4")
                               .arg(dir, QFileInfo(file).completeBaseName(),
                                    QString::number(QDateTime::currentMSecsSinceEpoch()));

    const int side = maxSideFor(options.quality);
    const int kbps = videoKbpsFor(options.quality);
    // The longer side is capped without enlarging small videos; both sides stay even for yuv420p.
    const QString scale = QStringLiteral(
                              "scale=w='if(gte(iw,ih),trunc(min(iw,%1)/2)*2,-2)':"
                              "h='if(gte(iw,ih),-2,trunc(min(ih,%1)/2)*2)'")
                              .arg(side);
    QStringList args = ffmpegPrefix(_logLevel);
    args += inputArgs(file);
    args << QStringLiteral("-map") << QStringLiteral("0:v:0");
    if (options.includeAudio) {
        args << QStringLiteral("-map") << QStringLiteral("0:a:0?");
    }
    args << QStringLiteral("-vf") << scale << QStringLiteral("-c:v") << QStringLiteral("libx264")
         << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-pix_fmt")
         << QStringLiteral("yuv420p") << QStringLiteral("-b:v") << QStringLiteral("%1k").arg(kbps)
         << QStringLiteral("-maxrate") << QStringLiteral("%1k").arg(kbps) << QStringLiteral("-bufsize")
         << QStringLiteral("%1k").arg(kbps * 2);
    if (options.frameRate > 0) {
        args << QStringLiteral("-fpsmax") << QString::number(options.frameRate);
    }
    if (options.includeAudio) {
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
             << QStringLiteral("%1k").arg(kAudioKbps);
    } else {
        args << QStringLiteral("-an");
    }
    args << QStringLiteral("-movflags") << QStringLiteral("+faststart") << QStringLiteral("-n")
         << QStringLiteral("file:") + output;

    const RunResult r = co_await run(_ffmpeg, args, _limits.compression);
    if (!r.ok || !QFileInfo(output).isFile()) {
        QFile::remove(output);
        co_return std::nullopt;
    }
    co_return output;
}
