#pragma once

#include <QJsonObject>
#include <QString>

// The quoted message of a reply. The quoted message is found by (replyToSenderId,
// replyToClientMessageId), the message key.
struct ReplyMetadata {
    QString replyToSenderId;
    QString replyToClientMessageId;
    QString replyToSenderName;      // the quoted sender's display name when the reply was written
    QString replyToContentSnippet;  // a short text of the quoted message
    QString replyQuoteText;         // the selected part of the quoted text, or empty

    // Each key takes the text form of its value, so a number reads as its decimal text.
    static ReplyMetadata fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const ReplyMetadata&) const = default;
};
