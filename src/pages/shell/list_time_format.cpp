/*
 * Turns a message time into the short label of a conversation row or a search hit by counting
 * whole 24-hour periods back from now. Under one period gives the clock time, seven or more gives
 * month/day, and in between a weekday name; only the conversation label has its own word for
 * exactly one period.
 */
#include "pages/shell/list_time_format.h"

#include <array>

#include "l10n/app_localizations.h"

qint64 ListTimeFormat::wholeDays(const QDateTime& instant, const QDateTime& now) {
    return wholeDays(instant.toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
}

// Example: an instant at 23:50 seen at 00:10 the next day is 1,200,000 ms back, and 1,200,000 /
// 86,400,000 is 0, so the row still shows a time; an instant less than a day ahead also gives 0.
qint64 ListTimeFormat::wholeDays(qint64 instantMs, qint64 nowMs) {
    constexpr qint64 kDayMs = 86'400'000;
    // Integer division truncates toward zero, as a count of elapsed periods should.
    return (nowMs - instantMs) / kDayMs;
}

QString ListTimeFormat::timeOfDay(const QDateTime& instant) {
    return instant.toString(QStringLiteral("HH:mm"));
}

QString ListTimeFormat::monthDay(const QDateTime& instant) {
    const QDate d = instant.date();
    // Neither part is zero-padded, so 3 March gives "3/3" and 12 October "10/12".
    return QStringLiteral("%1/%2").arg(d.month()).arg(d.day());
}

QString ListTimeFormat::conversationLabel(const QDateTime& instant, const QDateTime& now,
                                          const AppLocalizations& l10n) {
    const qint64 d = wholeDays(instant, now);
    if (d == 0) {
        return timeOfDay(instant);
    }
    if (d == 1) {
        return l10n.yesterday();
    }
    if (d >= 7) {
        return monthDay(instant);
    }
    // Reached for 2 to 6 periods and for any negative count; Qt numbers Monday 1 to Sunday 7, so 7
    // falls to the default.
    switch (instant.date().dayOfWeek()) {
        case 1:
            return l10n.mon();
        case 2:
            return l10n.tue();
        case 3:
            return l10n.wed();
        case 4:
            return l10n.thu();
        case 5:
            return l10n.fri();
        case 6:
            return l10n.sat();
        default:
            return l10n.sun();
    }
}

QString ListTimeFormat::searchLabel(const QDateTime& instant, const QDateTime& now) {
    static const std::array<QString, 7> kWeekdays = {
        QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"), QStringLiteral("Thu"),
        QStringLiteral("Fri"), QStringLiteral("Sat"), QStringLiteral("Sun")};
    const qint64 d = wholeDays(instant, now);
    if (d == 0) {
        return timeOfDay(instant);
    }
    if (d >= 7) {
        return monthDay(instant);
    }
    // Qt's 1 to 7 numbering maps onto indices 0 to 6; one period back also lands here, since this
    // label has no word for yesterday.
    return kWeekdays[static_cast<size_t>(instant.date().dayOfWeek() - 1)];
}
