#pragma once

#include <QString>
#include <QTimeZone>

// Shortens a long identifier in the middle: more than 17 grapheme clusters become the first `leading`,
// "..." and the last `trailing` clusters.
QString middleEllipsis(const QString& text, int leading = 7, int trailing = 7);

// A byte count as shown in file bubbles: "" below 1, "512 B", "1.5 KB", "3.2 MB", "1.0 GB".
QString formatFileSize(qint64 bytes);

// An instant as local "yyyy-MM-dd HH:mm" (24-hour clock, the year as a plain number).
QString formatTimestamp(qint64 msSinceEpoch);
QString formatTimestamp(qint64 msSinceEpoch, const QTimeZone& zone);
