/*
 * Builds the JSON bodies for the "net." methods that send chats, polls, contact cards, assets and
 * videos, and for resending and forwarding stored messages. Model records are written with their
 * own toJson, and string lists are converted with list. A video passes through three calls.
 * initVideoMessage opens the message with zero size figures, updateVideoThumbnail sets its
 * thumbnail, and finalizeVideoMessage sends the probed size keyed by sender and client message id.
 * Raw image bytes bypass the named-method helpers and go through HandlerAsync directly.
 */
#include "libso/core_api_net.h"

#include <algorithm>

using namespace CoreApi::detail;

namespace CoreApi::Net {

// content_type is always "text" here. The reply and preview keys are added only when their
// optionals hold a value, so a plain message carries four keys.
QCoro::Task<RespData<Message>> sendPlainTextChat(TextMessage m) {
    QJsonObject body{
        {"chat_id", m.chatId}, {"chat_type", m.chatType}, {"text", m.text}, {"content_type", "text"}};
    if (m.replyMetadata) {
        // The reply-to id is always -1, so the quoted message is identified only by the metadata
        // inserted next.
        body.insert("reply_to_message_id", -1);
        body.insert("message_metadata", *m.replyMetadata);
    }
    if (m.linkPreview) {
        body.insert("link_preview", m.linkPreview->toJson());
    }
    // The reply is read as a Message record, the stored form of the sent chat.
    return async<Message>("net.sendPlainTextChat", json(body), &record<Message>);
}

// A contact card uses the same "net.sendPlainTextChat" method with content_type "contact". Its
// text is the label, a colon and the nickname, e.g. label "Contact card" with nickname "Ann" gives
// "Contact card: Ann". The status is returned without the stored message.
QCoro::Task<RespStatus> sendContactCard(ContactCard c) {
    return asyncStatus(
        "net.sendPlainTextChat",
        json({{"chat_id", c.chatId},
              {"chat_type", c.chatType},
              {"text", c.label + QStringLiteral(": ") + c.nickname},
              {"content_type", "contact"},
              {"contact",
               QJsonObject{{"user_id", c.userId}, {"nickname", c.nickname}, {"avatar_url", c.avatarUrl}}}}));
}

// The poll flags are encoded differently. anonymous becomes the string "anonymous" or "public",
// and multiSelect becomes the integer 1 or 0 rather than a JSON bool.
QCoro::Task<RespStatus> sendPollChat(Poll p) {
    return asyncStatus("net.sendPollChat", json({{"local_group_id", p.localGroupId},
                                                 {"title", p.title},
                                                 {"description", p.description},
                                                 {"options", list(p.options)},
                                                 {"mode", p.anonymous ? "anonymous" : "public"},
                                                 {"multi_select", p.multiSelect ? 1 : 0},
                                                 {"close_time", p.closeTimeMs}}));
}

QCoro::Task<RespStatus> startSendAsset(StartSendChatAssetReq request, std::optional<int> timeoutSeconds) {
    // The optional timeout is forwarded as given. std::nullopt leaves the wait to asyncStatus,
    // while the file picker passes kFilePickerSendTimeout.
    return asyncStatus("net.startSendAsset", json(request.toJson()), timeoutSeconds);
}

QCoro::Task<RespStatus> startSendAssetImageRawBytes(QString imageType, QString chatId, QString chatType,
                                                    QByteArray bytes) {
    // A leading dot is added to the type, so "png" is sent as ".png". Passing ".png" would send
    // "..png".
    const QString args =
        json({{"ext", QStringLiteral(".") + imageType}, {"chat_id", chatId}, {"chat_type", chatType}});
    // No method name is passed here. The bytes are moved into the call with the JSON arguments,
    // and a null reader is used because only the status is wanted.
    return HandlerAsync::callWithBytesTyped<NoData>(args, std::move(bytes), nullptr);
}

// duration, width and height are always sent as 0 at this step. Probed figures are sent later by
// finalizeVideoMessage.
QCoro::Task<RespData<QJsonObject>> initVideoMessage(QString chatType, QString chatId, QString filePath) {
    return async<QJsonObject>("net.initVideoMessage",
                              json({{"chat_type", chatType},
                                    {"chat_id", chatId},
                                    {"file_path", filePath},
                                    {"duration", 0},
                                    {"width", 0},
                                    {"height", 0}}),
                              kObject);
}

QCoro::Task<RespData<QString>> updateVideoThumbnail(UpdateChatVideoThumbReq thumbRequest) {
    return async<QString>("net.updateVideoThumbnail", json(thumbRequest.toJson()), kText);
}

QCoro::Task<RespStatus> finalizeVideoMessage(QString senderId, QString clientMessageId, QString filePath,
                                             std::optional<VideoProbe> probe) {
    QJsonObject body{
        {"sender_id", senderId}, {"client_message_id", clientMessageId}, {"file_path", filePath}};
    // Without a probe, only the sender, client message id and path are sent, and the four size
    // keys are left out.
    if (probe) {
        body.insert("duration", probe->durationMs);
        // The sides are sorted, not copied. A probe of width 1080 and height 1920 sends width 1920
        // and height 1080, while orientation goes out as probed.
        body.insert("width", std::max(probe->width, probe->height));
        body.insert("height", std::min(probe->width, probe->height));
        body.insert("orientation", probe->orientation);
    }
    return asyncStatus("net.finalizeVideoMessage", json(body));
}

QCoro::Task<RespStatus> updateReceivedVideoThumbnail(UpdateChatVideoThumbReq thumbRequest) {
    return asyncStatus("net.updateReceivedVideoThumbnail", json(thumbRequest.toJson()));
}

QCoro::Task<RespStatus> retryDownload(QString clientMessageId, QString senderId) {
    return asyncStatus("net.retryDownload",
                       json({{"client_message_id", clientMessageId}, {"sender_id", senderId}}));
}

// The whole failed Message record is sent, so the core method gets its own ids and content back.
QCoro::Task<RespStatus> resendLocalMsgChat(Message message) {
    return asyncStatus("net.resendLocalMsgChat", json(message.toJson()));
}

// Messages are written with toJsonList and both id lists with list. Each message goes to every
// user id and group id in one call.
QCoro::Task<RespStatus> forwardLocalMsgs(QList<Message> messages, QStringList userIds,
                                         QStringList localGroupIds) {
    return asyncStatus("net.forwardLocalMsgs", json({{"messages", toJsonList(messages)},
                                                     {"user_ids", list(userIds)},
                                                     {"local_group_ids", list(localGroupIds)}}));
}

}  // namespace CoreApi::Net
