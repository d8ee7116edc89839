#pragma once

#include <QByteArray>

#include "libso/core_api_call.h"
#include "models/link_preview.h"
#include "models/message.h"
#include "models/start_send_chat_asset_req.h"
#include "models/update_chat_video_thumb_req.h"

// Sending and receiving ("net."); every call waits 15 s unless stated.
namespace CoreApi::Net {

struct TextMessage {
    QString chatId;
    QString chatType;  // "P" or "G"
    QString text;      // already trimmed
    // A reply names the quoted message only here; the reply-to id is always -1.
    std::optional<QJsonObject> replyMetadata;
    // Only when a preview is shown and the text still holds its address.
    std::optional<LinkPreview> linkPreview;
};
// The data is the stored message.
QCoro::Task<RespData<Message>> sendPlainTextChat(TextMessage message);

struct ContactCard {
    QString chatId;
    QString chatType;
    QString label;  // the localised "contact card" word
    QString userId;
    QString nickname;
    QString avatarUrl;
};
QCoro::Task<RespStatus> sendContactCard(ContactCard card);

struct Poll {
    QString localGroupId;
    QString title;
    QString description;
    QStringList options;
    bool anonymous = false;
    bool multiSelect = false;
    qint64 closeTimeMs = 0;
};
QCoro::Task<RespStatus> sendPollChat(Poll poll);

// The asset send request as its record writes it. The file picker waits 180 s.
inline constexpr int kFilePickerSendTimeout = 180;
QCoro::Task<RespStatus> startSendAsset(StartSendChatAssetReq request,
                                       std::optional<int> timeoutSeconds = std::nullopt);
// Pasted or inserted image bytes; imageType without the dot ("png").
QCoro::Task<RespStatus> startSendAssetImageRawBytes(QString imageType, QString chatId, QString chatType,
                                                    QByteArray bytes);
// {"sender_id", "client_message_id", "video_asset_local_path"}.
QCoro::Task<RespData<QJsonObject>> initVideoMessage(QString chatType, QString chatId, QString filePath);
// The thumbnail path to keep; without data the caller keeps its local path.
QCoro::Task<RespData<QString>> updateVideoThumbnail(UpdateChatVideoThumbReq thumbRequest);

struct VideoProbe {
    qint64 durationMs = 0;
    int width = 0;
    int height = 0;
    int orientation = 0;
};
// The probe's figures are sent only when the probe succeeded; width is sent as the larger side.
QCoro::Task<RespStatus> finalizeVideoMessage(QString senderId, QString clientMessageId, QString filePath,
                                             std::optional<VideoProbe> probe);
QCoro::Task<RespStatus> updateReceivedVideoThumbnail(UpdateChatVideoThumbReq thumbRequest);
QCoro::Task<RespStatus> retryDownload(QString clientMessageId, QString senderId);
// The failed message as its record writes it.
QCoro::Task<RespStatus> resendLocalMsgChat(Message message);
QCoro::Task<RespStatus> forwardLocalMsgs(QList<Message> messages, QStringList userIds,
                                         QStringList localGroupIds);

}  // namespace CoreApi::Net
