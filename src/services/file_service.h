#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/start_send_chat_asset_req.h"
#include "platform/file_picker.h"
#include "platform/video_tool.h"
#include "services/service_host.h"

class QWidget;

// How media leave a chat: the pickers, one-request asset sends, and the four-step video pipeline
// (placeholder, thumbnail, compression and media information, finalize). Each chat screen makes its own;
// it holds no state, and work it started goes on after the screen has gone, since the core library
// tracks the message from the first step on.
class FileService {
public:
    // "net.startSendAsset" with the request's JSON; 15 s unless a time-out is given.
    QCoro::Task<CoreReply> startSendAsset(StartSendChatAssetReq request,
                                          std::optional<int> timeoutSeconds = {});

    // Native file picker, then a file request that nobody waits for.
    QCoro::Task<void> pickAndSendFile(QString chatType, QString chatId);
    // The picked pictures (at most the first 6), or none.
    QCoro::Task<std::optional<QStringList>> pickImages();
    // Video picker, then the pipeline, not waited for.
    QCoro::Task<void> pickAndSendVideo(QWidget* context, QString chatType, QString chatId);

    // The pipeline. Failures of the core's steps are shown in the context; a placeholder reply that
    // cannot be read throws. True once the core accepted the finished video.
    QCoro::Task<bool> sendVideo(QWidget* context, QString chatType, QString chatId, QString videoPath);

    // Path of a JPEG thumbnail of the video (cached by path), or the empty text.
    QCoro::Task<QString> getVideoThumbnail(QString videoPath);
    // Path of the file to send: a compressed copy when the video needs one (cached by path), else the
    // video itself.
    QCoro::Task<QString> transcodeIfNeeded(QString videoPath);
    QCoro::Task<bool> needsCompression(QString videoPath);

    // Compression is due above 1280 px wide or 1,843,200 bit/s; a video whose size, duration or width
    // is unknown is sent as it is.
    static bool needsCompressionFor(const std::optional<MediaInfo>& info);

    // The native file picker: (name, path) or none when cancelled.
    static QCoro::Task<std::optional<PickedFile>> pickNativeFile();

    static QString videoThumbnailKey(const QString& videoPath);
    static QString transcodeVideoKey(const QString& videoPath);

    static constexpr int kMaxPickedImages = 6;
    static constexpr int kFilePickTimeoutSeconds = 180;
    static constexpr double kCompressionBitRate = 1'843'200;
    static constexpr int kCompressionWidth = 1280;
};
