#pragma once

#include <QJsonValue>
#include <QString>

// The placeholder message the core library made for a video, and where its copy of the video lies;
// every later step of the send works on that copy.
struct ChatVideoPlaceholderResult {
    QString senderId;
    QString clientMessageId;
    QString videoAssetLocalPath;

    // All three keys are required texts; throws std::runtime_error otherwise.
    static ChatVideoPlaceholderResult fromJson(const QJsonValue& json);
};
