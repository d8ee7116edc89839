/*
 * Implements FileService by forwarding each member to a free coroutine. The video path goes in
 * four steps. net.initVideoMessage makes a placeholder and the core's local copy, and a JPEG
 * thumbnail is made or reused and sent with net.updateVideoThumbnail. The copy is compressed when
 * its bit rate or width calls for it, and net.finalizeVideoMessage gets the chosen file with its
 * duration and size. Thumbnails and compressed files are remembered in the account store under
 * keys built from the video's path, so the work is skipped while the file still exists.
 */
#include "services/file_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>
#include <cmath>

#include "models/start_send_chat_asset_req.h"
#include "models/update_chat_video_thumb_req.h"
#include "platform/private_path.h"
#include "services/chat_video_placeholder_result.h"
#include "services/chat_video_req.h"
#include "services/detached.h"

Q_LOGGING_CATEGORY(lcFiles, "corvane.files")

// The operations hold no state, so each coroutine below is a free function: it never touches the
// FileService it was started from, which may be gone before the work ends.
namespace {

QString encode(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The cached path under the key when a file still exists there.
QString cachedFile(const QString& key) {
    const auto v = ServiceHost::instance().accountGet(key);
    // A value that is not a non-empty string naming an existing regular file counts as no cache,
    // so a deleted cache file makes the caller build it again.
    if (!v || !v->isString() || v->toString().isEmpty() || !QFileInfo(v->toString()).isFile()) {
        return {};
    }
    return v->toString();
}

// The QPointer turns null once the widget is destroyed, and the error is then dropped.
void showErrorIn(const QPointer<QWidget>& context, const QString& message) {
    if (context) {
        ServiceHost::instance().showError(context, message);
    }
}

constexpr int kThumbnailNameTries = 1000;

QCoro::Task<QString> thumbnailFor(QString videoPath) {
    const QString cached = cachedFile(FileService::videoThumbnailKey(videoPath));
    if (!cached.isEmpty()) {
        co_return cached;
    }
    const QString dir = ServiceHost::instance().cacheDir();
    const QByteArray jpeg = co_await VideoTool::instance().thumbnailJpeg(videoPath, 75, -1);
    // An empty JPEG means the tool made no thumbnail; nothing is cached, so a later call tries
    // again.
    if (jpeg.isEmpty()) {
        co_return QString();
    }
    // Named by the time it was made; two made in the same millisecond (or a name already taken) get
    // a number after it, since an existing file is never written over.
    const QString stem =
        dir + QStringLiteral("/videothumb_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (!PrivatePath::makeDir(dir)) {
        qCDebug(lcFiles) << "thumbnail folder not made";
        co_return QString();
    }
    QFile out;
    bool opened = false;
    // Tries stem.jpg, then stem_1.jpg, stem_2.jpg and so on; NewOnly makes the open fail on an
    // existing name, which moves the loop to the next number.
    for (int n = 0; n < kThumbnailNameTries && !opened; ++n) {
        out.setFileName(stem + (n == 0 ? QString() : QStringLiteral("_%1").arg(n)) + QStringLiteral(".jpg"));
        opened = PrivatePath::openForWriting(out, QIODevice::WriteOnly | QIODevice::NewOnly);
        if (!opened && out.isOpen()) {
            out.remove();  // made, but its mode could not be narrowed
            break;
        }
    }
    // A short write deletes the partial file, so the cache key is never set to a truncated JPEG.
    if (!opened || out.write(jpeg) != jpeg.size()) {
        qCDebug(lcFiles) << "thumbnail not written";
        if (opened) {
            out.remove();
        }
        co_return QString();
    }
    const QString file = out.fileName();
    out.close();
    // The key is written only after the file is complete and closed.
    co_await ServiceHost::instance().accountSet(FileService::videoThumbnailKey(videoPath), file);
    co_return file;
}

QCoro::Task<bool> compressionDue(QString videoPath) {
    // Media information that cannot be read reaches needsCompressionFor as none, which means no
    // compression.
    co_return FileService::needsCompressionFor(co_await VideoTool::instance().mediaInfo(videoPath));
}

QCoro::Task<QString> fileToSend(QString videoPath) {
    const QString cached = cachedFile(FileService::transcodeVideoKey(videoPath));
    if (!cached.isEmpty()) {
        co_return cached;
    }
    const bool due = co_await compressionDue(videoPath);
    if (!due) {
        co_return videoPath;
    }
    const std::optional<QString> out =
        co_await VideoTool::instance().compress(videoPath, CompressionOptions{});
    // When compression fails the original goes out uncompressed and nothing is cached, so the next
    // call tries again.
    if (!out || out->isEmpty()) {
        co_return videoPath;
    }
    co_await ServiceHost::instance().accountSet(FileService::transcodeVideoKey(videoPath), *out);
    co_return *out;
}

QCoro::Task<bool> videoPipeline(QPointer<QWidget> context, QString chatType, QString chatId,
                                QString videoPath) {
    ServiceHost& host = ServiceHost::instance();
    const ChatVideoReq req{chatType, chatId, videoPath, 0, 0, 0};
    const CoreReply init = co_await host.call(QStringLiteral("net.initVideoMessage"), req.encode());
    if (!init.ok()) {
        showErrorIn(context, init.message);
        co_return false;
    }
    const ChatVideoPlaceholderResult placeholder = ChatVideoPlaceholderResult::fromJson(init.data);
    // Everything from here works on the core's copy, not on the path the user picked.
    const QString copy = placeholder.videoAssetLocalPath;

    QString thumbnail = co_await thumbnailFor(copy);
    // A missing thumbnail does not stop the send; the update step is skipped.
    if (!thumbnail.isEmpty()) {
        const UpdateChatVideoThumbReq thumbReq{placeholder.senderId, placeholder.clientMessageId, thumbnail};
        const CoreReply r = co_await ServiceHost::instance().call(QStringLiteral("net.updateVideoThumbnail"),
                                                                  encode(thumbReq.toJson()));
        if (!r.ok()) {
            showErrorIn(context, r.message);
        } else {
            // The core may answer with a path of its own for the thumbnail, which then replaces
            // the local one in the cache.
            if (r.data.isString() && !r.data.toString().isEmpty()) {
                thumbnail = r.data.toString();
            }
            co_await ServiceHost::instance().accountSet(FileService::videoThumbnailKey(copy), thumbnail);
        }
    }

    QString toSend = copy;
    // A compression error is only logged; the copy is sent as it is.
    try {
        toSend = co_await fileToSend(copy);
    } catch (const std::exception& e) {
        qCDebug(lcFiles) << "compression skipped:" << e.what();
    }

    QJsonObject finalize{{QStringLiteral("sender_id"), placeholder.senderId},
                         {QStringLiteral("client_message_id"), placeholder.clientMessageId},
                         {QStringLiteral("file_path"), toSend}};
    // Read from the file actually sent. Without it, finalize goes out with no duration, width,
    // height or orientation.
    const std::optional<MediaInfo> info = co_await VideoTool::instance().mediaInfo(toSend);
    if (info) {
        int width = info->width;
        int height = info->height;
        // The width sent is never the smaller side; the orientation says how to turn the picture.
        if (width >= 1 && height >= 1 && width < height) {
            std::swap(width, height);
        }
        // Whole milliseconds, cut toward zero: 12345.9 becomes 12345.
        finalize.insert(QStringLiteral("duration"), static_cast<qint64>(std::trunc(info->durationMs)));
        finalize.insert(QStringLiteral("width"), width);
        finalize.insert(QStringLiteral("height"), height);
        finalize.insert(QStringLiteral("orientation"), info->orientation);
    }
    const CoreReply done =
        co_await ServiceHost::instance().call(QStringLiteral("net.finalizeVideoMessage"), encode(finalize));
    if (!done.ok()) {
        showErrorIn(context, done.message);
        co_return false;
    }
    // The core may report the path it stored; otherwise the file handed over stands.
    const QString sent =
        done.data.isString() && !done.data.toString().isEmpty() ? done.data.toString() : toSend;
    // The core library keeps its own copy of what it sent: the compressed one (a full copy of the
    // user's video in the cache) has served its purpose.
    if (toSend != copy && toSend != sent) {
        QFile::remove(toSend);
    }
    // Both store writes are started before either is awaited, so they run side by side. The copy
    // maps to the sent file, and the sent file takes the same thumbnail, which may be empty and
    // then reads as no cache.
    auto transcoded = ServiceHost::instance().accountSet(FileService::transcodeVideoKey(copy), sent);
    auto thumbnailOfSent =
        ServiceHost::instance().accountSet(FileService::videoThumbnailKey(sent), thumbnail);
    co_await transcoded;
    co_await thumbnailOfSent;
    co_return true;
}

QCoro::Task<CoreReply> sendAsset(StartSendChatAssetReq request, std::optional<int> timeoutSeconds) {
    co_return co_await ServiceHost::instance().call(QStringLiteral("net.startSendAsset"), request.encode(),
                                                    timeoutSeconds);
}

QCoro::Task<void> pickThenSendFile(QString chatType, QString chatId) {
    // A cancelled picker sends nothing.
    const std::optional<PickedFile> picked = co_await FileService::pickNativeFile();
    if (!picked) {
        co_return;
    }
    // The picked name is not sent: the core library names the file itself.
    const StartSendChatAssetReq request{chatType, chatId, picked->path, QStringLiteral("file"),
                                        false,    0,      QString()};
    // Nobody is told how a picked file's send ends; the message's own status shows it.
    runDetached(
        [](StartSendChatAssetReq r) -> QCoro::Task<void> {
            // The pick time-out of 180 s replaces the call's default.
            co_await sendAsset(r, FileService::kFilePickTimeoutSeconds);
        }(request),
        "file send");
}

QCoro::Task<void> pickThenSendVideo(QPointer<QWidget> context, QString chatType, QString chatId) {
    const std::optional<QString> picked = co_await FilePicker::instance().pickVideo();
    if (picked) {
        runDetached(
            [](QPointer<QWidget> c, QString type, QString id, QString path) -> QCoro::Task<void> {
                co_await videoPipeline(c, type, id, path);
            }(context, chatType, chatId, *picked),
            "video send");
    }
}

}  // namespace

QString FileService::videoThumbnailKey(const QString& videoPath) {
    // The key is the path itself with a prefix, so two different paths to one file are cached
    // apart.
    return QStringLiteral("thumbnailOfVideo:") + videoPath;
}

QString FileService::transcodeVideoKey(const QString& videoPath) {
    return QStringLiteral("transcodeVideo:") + videoPath;
}

bool FileService::needsCompressionFor(const std::optional<MediaInfo>& info) {
    // Example: 10,000,000 bytes over 20,000 ms is 80,000,000 bits in 20 s, which is 4,000,000
    // bit/s and above the limit, so compression is due. Any video wider than 1280 px is due as
    // well.
    if (!info || info->sizeBytes <= 0 || info->durationMs <= 0 || info->width <= 0) {
        return false;
    }
    const double bitRate = static_cast<double>(info->sizeBytes) * 8.0 / (info->durationMs / 1000.0);
    return info->width > kCompressionWidth || std::isnan(bitRate) || bitRate > kCompressionBitRate;
}

QCoro::Task<CoreReply> FileService::startSendAsset(StartSendChatAssetReq request,
                                                   std::optional<int> timeoutSeconds) {
    return sendAsset(request, timeoutSeconds);
}

QCoro::Task<void> FileService::pickAndSendFile(QString chatType, QString chatId) {
    return pickThenSendFile(chatType, chatId);
}

QCoro::Task<std::optional<QStringList>> FileService::pickImages() {
    // The lambda captures nothing, so the coroutine never depends on the FileService that started
    // it.
    return []() -> QCoro::Task<std::optional<QStringList>> {
        QStringList picked = co_await FilePicker::instance().pickImages();
        if (picked.isEmpty()) {
            co_return std::nullopt;
        }
        // Nine picked pictures give the first six; an empty pick gives none.
        co_return picked.mid(0, kMaxPickedImages);
    }();
}

QCoro::Task<void> FileService::pickAndSendVideo(QWidget* context, QString chatType, QString chatId) {
    // The QPointer is made now, so a widget destroyed during the pipeline is seen as null later.
    return pickThenSendVideo(QPointer<QWidget>(context), chatType, chatId);
}

QCoro::Task<bool> FileService::sendVideo(QWidget* context, QString chatType, QString chatId,
                                         QString videoPath) {
    return videoPipeline(QPointer<QWidget>(context), chatType, chatId, videoPath);
}

QCoro::Task<QString> FileService::getVideoThumbnail(QString videoPath) {
    return thumbnailFor(videoPath);
}

QCoro::Task<QString> FileService::transcodeIfNeeded(QString videoPath) {
    return fileToSend(videoPath);
}

QCoro::Task<bool> FileService::needsCompression(QString videoPath) {
    return compressionDue(videoPath);
}

QCoro::Task<std::optional<PickedFile>> FileService::pickNativeFile() {
    return FilePicker::instance().pickFile();
}
