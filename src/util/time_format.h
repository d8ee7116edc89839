#pragma once

#include <QString>
#include <QTimeZone>

// An instant as local "yyyy-MM-dd HH:mm" (24-hour clock, the year as a plain number).
QString formatTimestamp(qint64 msSinceEpoch);
QString formatTimestamp(qint64 msSinceEpoch, const QTimeZone& zone);
