/*
 * Turns a poll into the card's view model without touching widgets. make derives the state flags
 * from the poll, the message's sender, the current user and a clock value passed in, then builds
 * one row per option with its count, rounded share and own-choice mark. percentOf and
 * shortDateTime are pure helpers that make and the card can call on their own.
 */
#include "widgets/polls/poll_card_model.h"

#include <QDateTime>
#include <cmath>

int PollCardModel::percentOf(qint64 count, qint64 total) {
    // With no votes, or a negative total, the result is 0 instead of a division by zero.
    if (total <= 0) {
        return 0;
    }
    // std::round takes halves away from zero; dividing first keeps 1 of 8 at 12.5 -> 13.
    return static_cast<int>(std::round(static_cast<double>(count) / static_cast<double>(total) * 100.0));
}

QString PollCardModel::shortDateTime(qint64 ms) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return QStringLiteral("%1/%2 %3")
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(t.time().toString("HH:mm"));
}

PollCardModel PollCardModel::make(const PollContent& poll, const QString& messageSenderId,
                                  const QString& currentUserId, qint64 nowMs) {
    PollCardModel m;
    m.closed = poll.isClosed();
    // A closeTime of 0 never expires, and a close time equal to nowMs still counts as open,
    // because the test is strictly "before now".
    m.expired = poll.closeTime > 0 && poll.closeTime < nowMs;
    m.active = !m.closed && !m.expired;
    m.voted = !poll.myVotes.isEmpty();
    m.creatorId = poll.creatorId.isEmpty() ? messageSenderId : poll.creatorId;
    m.isCreator = !m.creatorId.isEmpty() && m.creatorId == currentUserId;
    m.totalVotes = poll.totalVotes;
    m.showNumbers = poll.totalVotes > 0;
    m.rowsTappable = m.active && !m.voted;
    m.showClose = m.active && m.isCreator;
    m.closeTime = poll.closeTime;
    m.rows.reserve(poll.options.size());
    for (int i = 0; i < poll.options.size(); ++i) {
        Row r;
        r.text = poll.options[i];
        // A missing count for option i reads as 0, so a poll with fewer counts than options still
        // gets one row per option.
        r.count = poll.voteCounts.value(i, 0);
        r.percent = percentOf(r.count, poll.totalVotes);
        r.own = poll.myVotes.contains(i);
        m.rows.append(r);
    }
    return m;
}
