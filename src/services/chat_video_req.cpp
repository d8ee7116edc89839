/*
 * Writes a video request as the JSON object the core library takes, and as compact UTF-8 text of
 * it.
 */
#include "services/chat_video_req.h"

#include <QJsonDocument>

QJsonObject ChatVideoReq::toJson() const {
    return {{QStringLiteral("chat_type"), chatType}, {QStringLiteral("chat_id"), chatId},
            {QStringLiteral("file_path"), filePath}, {QStringLiteral("duration"), duration},
            {QStringLiteral("width"), width},        {QStringLiteral("height"), height}};
}

QString ChatVideoReq::encode() const {
    return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}
