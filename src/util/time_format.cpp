#include "util/time_format.h"

#include <QDateTime>

namespace {
QString pad2(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString formatDateTime(const QDateTime& t) {
    const QDate d = t.date();
    const QTime time = t.time();
    return QString::number(d.year()) + QLatin1Char('-') + pad2(d.month()) + QLatin1Char('-') + pad2(d.day()) +
           QLatin1Char(' ') + pad2(time.hour()) + QLatin1Char(':') + pad2(time.minute());
}
}  // namespace

QString formatTimestamp(qint64 msSinceEpoch) {
    return formatDateTime(QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toLocalTime());
}

QString formatTimestamp(qint64 msSinceEpoch, const QTimeZone& zone) {
    return formatDateTime(QDateTime::fromMSecsSinceEpoch(msSinceEpoch, zone));
}
