#pragma once

#include <QList>
#include <QString>

#include "models/poll_content.h"

// What a poll card shows, derived from a poll without pixels: its state, its rows with counts and
// percentages, and which parts take a tap. Built afresh for every change (a new message, the clock).
struct PollCardModel {
    struct Row {
        QString text;      // as stored, with its letter prefix
        qint64 count = 0;  // votes for this option
        int percent = 0;   // of all votes, rounded half away from zero
        bool own = false;  // the current user chose it
    };

    bool closed = false;   // status "closed"
    bool expired = false;  // a close time that lies in the past
    bool active = false;   // neither closed nor expired
    bool voted = false;    // the current user chose anything
    QString creatorId;     // the poll's creator, else the message's sender
    bool isCreator = false;
    bool showNumbers = false;   // percentages and counts only once anybody voted
    bool rowsTappable = false;  // one vote per user, on an active poll
    bool showClose = false;     // "Close Poll": active and the current user created it
    qint64 totalVotes = 0;
    qint64 closeTime = 0;  // 0: no deadline, no closing-time row
    QList<Row> rows;

    static PollCardModel make(const PollContent& poll, const QString& messageSenderId,
                              const QString& currentUserId, qint64 nowMs);

    // count / total as a whole percentage, halves away from zero; 0 when nobody voted.
    static int percentOf(qint64 count, qint64 total);
    // The local time of `ms` as month/day hour:minute, month and day without leading zeros, hour and
    // minute with two digits ("3/7 09:05").
    static QString shortDateTime(qint64 ms);
};
