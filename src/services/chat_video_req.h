#pragma once

#include <QJsonObject>
#include <QString>

// Asks the core library to make a placeholder message for a video and to take a copy of the file.
struct ChatVideoReq {
    QString chatType;
    QString chatId;
    QString filePath;
    int duration = 0;
    int width = 0;
    int height = 0;

    QJsonObject toJson() const;
    QString encode() const;
};
