#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTimeZone>

class AppLocalizations;

// An instant as local "yyyy-MM-dd HH:mm" (24-hour clock, the year as a plain number).
QString formatTimestamp(qint64 msSinceEpoch);
QString formatTimestamp(qint64 msSinceEpoch, const QTimeZone& zone);

// The locale of the catalogue's language, whose forms dates are written in: the language the user
// chose in the client, never the system's when the two differ.
QLocale catalogueLocale(const AppLocalizations& catalogue);

// A day in the locale's own short words: its long date without the weekday and with the month's short
// name, the year left out unless `withYear` ("Dec 17" or "Dec 17, 2025"; "12月17日" or "2025年12月17日").
QString shortDate(const QDate& date, bool withYear, const QLocale& locale);
