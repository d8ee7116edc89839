#pragma once

#include <QDateTime>
#include <QString>

class AppLocalizations;

// The short time labels of the conversation list and of search hits. Both count whole 24-hour
// periods back from now, not calendar days, so 23:50 yesterday seen at 00:10 still reads as a time.
class ListTimeFormat {
public:
    // Whole 24-hour periods from `instant` to `now`, truncated toward zero (negative in the future).
    static qint64 wholeDays(const QDateTime& instant, const QDateTime& now);
    // The same for two times in milliseconds since the epoch.
    static qint64 wholeDays(qint64 instantMs, qint64 nowMs);

    // "HH:mm" today, the catalogue's "Yesterday", a weekday for 2 to 6 days (and the future), else "M/d".
    static QString conversationLabel(const QDateTime& instant, const QDateTime& now,
                                     const AppLocalizations& l10n);
    // Like the conversation label without "Yesterday"; the weekday is a fixed English abbreviation.
    static QString searchLabel(const QDateTime& instant, const QDateTime& now);

private:
    static QString timeOfDay(const QDateTime& instant);
    static QString monthDay(const QDateTime& instant);
};
