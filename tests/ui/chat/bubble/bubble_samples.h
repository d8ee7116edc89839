#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "models/message.h"

// Messages of every kind and state for the bubble's tests, gallery and bench.
namespace bubble_samples {

inline const QString kMe = QStringLiteral("u-me");
inline const QString kPeer = QStringLiteral("u-peer-7QxZt3mV9kL2");

// A message of `contentType` with `content` (an object, written as JSON text) at `timestamp`.
Message message(const QString& contentType, const QJsonObject& content, qint64 timestamp,
                const QString& sender = kPeer, const QString& id = {});
Message text(const QString& body, qint64 timestamp, const QString& sender = kPeer, const QString& id = {});
// Sets the metadata's reactions: emoji to user ids.
void setReactions(Message& m, const QList<QPair<QString, QStringList>>& reactions);
// Makes `m` a reply quoting `quoted` (reply-to id -1 and the reply metadata).
void makeReply(Message& m, const Message& quoted, const QString& senderName, const QString& quoteText = {});
QString longText(int lines);

// A mixed list: texts, long texts, emoji, quotes, reactions, files (the bench's mix).
QList<Message> mixed(int count, qint64 now);

}  // namespace bubble_samples
