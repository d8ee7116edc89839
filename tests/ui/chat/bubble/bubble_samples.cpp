/*
 * Builds `Message` values for the bubble's tests, gallery and bench. `message()` fills in a chat
 * message whose content is the given object written as compact JSON. `text()` wraps `message()`
 * for a plain text body. `setReactions()` and `makeReply()` edit the message's metadata JSON and
 * keep any keys already in it, so both can be applied to the same message. `mixed()` cycles
 * through six kinds of message to build longer lists. Every message made here draws its id from
 * one counter that is shared by all callers in the process.
 */
#include "bubble_samples.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace bubble_samples {

Message message(const QString& contentType, const QJsonObject& content, qint64 timestamp,
                const QString& sender, const QString& id) {
    // Static and shared by every call in the process, so ids start at 1 and rise by one per
    // message. The default client id is "c-" plus that number.
    static int counter = 0;
    Message m;
    m.id = ++counter;
    // The chat id is the other party: the peer for our own messages, otherwise the sender.
    m.chatId = sender == kMe ? kPeer : sender;
    m.chatType = QStringLiteral("P");
    m.senderId = sender;
    m.clientMessageId = id.isEmpty() ? QStringLiteral("c-%1").arg(counter) : id;
    m.content = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
    m.contentType = contentType;
    m.timestamp = timestamp;
    // Defaults that callers overwrite afterwards, as status(), file() and the image rows do.
    m.status = QStringLiteral("sent");
    m.assetStatus = QStringLiteral("done");
    return m;
}

Message text(const QString& body, qint64 timestamp, const QString& sender, const QString& id) {
    return message(QStringLiteral("text"), QJsonObject{{"text", body}}, timestamp, sender, id);
}

void setReactions(Message& m, const QList<QPair<QString, QStringList>>& reactions) {
    // Metadata that is empty or not valid JSON becomes an empty object. The whole "reactions" key
    // is then replaced. Example: {("👍", {kMe})} gives {"reactions":{"👍":{"u-me":true}}}.
    QJsonObject meta = QJsonDocument::fromJson(m.metadata.toUtf8()).object();
    QJsonObject map;
    for (const auto& [emoji, users] : reactions) {
        QJsonObject who;
        for (const QString& u : users) {
            who.insert(u, true);
        }
        map.insert(emoji, who);
    }
    meta.insert(QStringLiteral("reactions"), map);
    m.metadata = QString::fromUtf8(QJsonDocument(meta).toJson(QJsonDocument::Compact));
}

void makeReply(Message& m, const Message& quoted, const QString& senderName, const QString& quoteText) {
    // The reply-to id is set to -1 and the quoted message is identified in the metadata.
    m.replyToMessageId = -1;
    QJsonObject meta = QJsonDocument::fromJson(m.metadata.toUtf8()).object();
    meta.insert(QStringLiteral("reply_metadata"),
                QJsonObject{{"reply_to_sender_id", quoted.senderId},
                            {"reply_to_client_message_id", quoted.clientMessageId},
                            {"reply_to_sender_name", senderName},
                            {"reply_to_content_snippet", quoted.parsedContent().text.left(50)},
                            {"reply_quote_text", quoteText}});
    m.metadata = QString::fromUtf8(QJsonDocument(meta).toJson(QJsonDocument::Compact));
}

QString longText(int lines) {
    QStringList out;
    for (int i = 1; i <= lines; ++i) {
        out.append(QStringLiteral("Line %1 of a long message").arg(i));
    }
    return out.join(QLatin1Char('\n'));
}

QList<Message> mixed(int count, qint64 now) {
    QList<Message> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Messages are 45 s apart, and the last one is 45000 ms before `now`. Example: count 4 and
        // i 0 give now − 180000.
        const qint64 ts = now - static_cast<qint64>(count - i) * 45000;
        // i 0, 3, 6 and so on are sent by kMe.
        const QString sender = i % 3 == 0 ? kMe : kPeer;
        Message m;
        switch (i % 6) {
            case 0:
                m = text(QStringLiteral("Short one %1").arg(i), ts, sender);
                break;
            case 1:
                // Between 12 and 16 lines. Example: i 1 gives 13 lines, followed by a link on the
                // last line.
                m = text(longText(12 + i % 5) + QStringLiteral(" https://example.test/page"), ts, sender);
                break;
            case 2:
                m = text(QStringLiteral("😂"), ts, sender);
                break;
            case 3: {
                m = text(
                    QStringLiteral("Replying to that, with a few more words to wrap around the bubble %1")
                        .arg(i),
                    ts, sender);
                // Quotes the message built just before this one.
                makeReply(m, out.isEmpty() ? text(QStringLiteral("first"), ts) : out.last(),
                          QStringLiteral("Ann"));
                break;
            }
            case 4:
                m = text(QStringLiteral("Reacted message %1").arg(i), ts, sender);
                setReactions(m, {{QStringLiteral("👍"), {kMe, kPeer}}, {QStringLiteral("🔥"), {kPeer}}});
                break;
            default:
                // A file message with an empty text.
                m = message(
                    QStringLiteral("file"),
                    QJsonObject{{"text", ""},
                                {"file", QJsonObject{{"file_name", QStringLiteral("report-%1.pdf").arg(i)},
                                                     {"file_size", 123456 + i},
                                                     {"mime_type", "application/pdf"},
                                                     {"file_ext", ".pdf"}}}},
                    ts, sender);
                m.assetFileId = QStringLiteral("f%1").arg(i);
                break;
        }
        out.append(m);
    }
    return out;
}

}  // namespace bubble_samples
