/*
 * Reads the three required texts that name a video message and a file, and writes them back under
 * the same keys.
 */
#include "models/update_chat_video_thumb_req.h"

#include "models/json_reader.h"

UpdateChatVideoThumbReq UpdateChatVideoThumbReq::fromJson(const QJsonObject& json) {
    const JsonReader in("UpdateChatVideoThumbReq", json);
    UpdateChatVideoThumbReq out;
    // The message is identified by sender id and client message id together, the same pair as the
    // message key.
    out.senderId = in.requiredText("sender_id");
    out.clientMessageId = in.requiredText("client_message_id");
    out.filePath = in.requiredText("file_path");
    return out;
}

QJsonObject UpdateChatVideoThumbReq::toJson() const {
    return {
        {QStringLiteral("sender_id"), senderId},
        {QStringLiteral("client_message_id"), clientMessageId},
        {QStringLiteral("file_path"), filePath},
    };
}
