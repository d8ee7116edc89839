#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// A poll inside a group message, and the reply of a poll's details.
struct PollContent {
    QString title;
    QString description;
    QStringList options;                      // as the creator sent them, indexed from 0
    QString mode = QStringLiteral("public");  // "public" or "anonymous"
    int multiSelect = 0;                      // 1 when several options may be chosen
    qint64 closeTime = 0;                     // milliseconds since the epoch; 0 means no closing time
    QMap<int, qint64> voteCounts;             // option index to votes; options without votes have no entry
    QList<int> myVotes;                       // option indexes the current user chose
    qint64 totalVotes = 0;
    QString status;  // "closed" once closed
    QString creatorId;

    static PollContent fromJson(const QJsonObject& json);
    // Only what a poll is created with: title, options, mode, multi-select and close time.
    QJsonObject toJson() const;

    bool isClosed() const { return status == QLatin1String("closed"); }

    bool operator==(const PollContent&) const = default;
};
