#pragma once

#include <QJsonObject>
#include <QString>

// Asks the core library to send a local file as a picture, file or voice message in a chat. Every
// field is set by the sender; there is no reader.
struct StartSendChatAssetReq {
    QString chatType;  // "P" or "G"
    QString chatId;
    QString filePath;       // absolute path of the local file
    QString contentType;    // "image", "file" or "voice"
    bool original = false;  // send a picture at its original quality
    int duration = 0;       // a voice message's length in whole seconds; 0 otherwise
    QString effect;         // a voice message's effect name; empty otherwise

    QJsonObject toJson() const;
    // The compact JSON text of toJson(): the whole request body.
    QString encode() const;

    bool operator==(const StartSendChatAssetReq&) const = default;
};
