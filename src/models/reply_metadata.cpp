/*
 * Reads and writes the five reply fields under the same keys.
 */
#include "models/reply_metadata.h"

#include "models/json_reader.h"

ReplyMetadata ReplyMetadata::fromJson(const QJsonObject& json) {
    const JsonReader in("ReplyMetadata", json);
    ReplyMetadata out;
    // Every field goes through textForm, so a numeric sender id 42 becomes "42", and toJson later
    // writes it as the string "42", not as a number.
    out.replyToSenderId = in.textForm("reply_to_sender_id");
    out.replyToClientMessageId = in.textForm("reply_to_client_message_id");
    out.replyToSenderName = in.textForm("reply_to_sender_name");
    out.replyToContentSnippet = in.textForm("reply_to_content_snippet");
    out.replyQuoteText = in.textForm("reply_quote_text");
    return out;
}

// All five keys are always written, including empty ones.
QJsonObject ReplyMetadata::toJson() const {
    return {
        {QStringLiteral("reply_to_sender_id"), replyToSenderId},
        {QStringLiteral("reply_to_client_message_id"), replyToClientMessageId},
        {QStringLiteral("reply_to_sender_name"), replyToSenderName},
        {QStringLiteral("reply_to_content_snippet"), replyToContentSnippet},
        {QStringLiteral("reply_quote_text"), replyQuoteText},
    };
}
