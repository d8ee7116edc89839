/*
 * Serialises the send request. All seven keys are always written, so a picture or file request
 * still carries duration 0 and an empty effect.
 */
#include "models/start_send_chat_asset_req.h"

#include <QJsonDocument>

QJsonObject StartSendChatAssetReq::toJson() const {
    return {
        {QStringLiteral("chat_type"), chatType}, {QStringLiteral("chat_id"), chatId},
        {QStringLiteral("file_path"), filePath}, {QStringLiteral("content_type"), contentType},
        {QStringLiteral("original"), original},  {QStringLiteral("duration"), duration},
        {QStringLiteral("effect"), effect},
    };
}

// Compact output has no spaces or line breaks.
QString StartSendChatAssetReq::encode() const {
    return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}
