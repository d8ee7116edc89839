/*
 * Turns sizes, instants and long identifiers into display text; both timestamp overloads share one
 * fixed "yyyy-MM-dd HH:mm" builder, differing only in the zone the instant is read in.
 */
#include "util/text_format.h"

#include <QDateTime>

#include "util/graphemes.h"

namespace {
constexpr int kEllipsisThreshold = 17;
constexpr double kKiB = 1024.0;
constexpr double kMiB = 1048576.0;
constexpr double kGiB = 1073741824.0;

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

QString middleEllipsis(const QString& text, int leading, int trailing) {
    const QStringList clusters = graphemeClusters(text);
    // Counting grapheme clusters rather than UTF-16 units keeps emoji and combined marks whole;
    // with the defaults, 18 clusters become 7, "...", 7.
    if (clusters.size() <= kEllipsisThreshold) {
        return text;
    }
    // Clamped so out-of-range arguments cannot ask mid() for more clusters than exist.
    leading = std::clamp<int>(leading, 0, static_cast<int>(clusters.size()));
    trailing = std::clamp<int>(trailing, 0, static_cast<int>(clusters.size()));
    return clusters.mid(0, leading).join(QString()) + QStringLiteral("...") +
           clusters.mid(clusters.size() - trailing).join(QString());
}

QString formatFileSize(qint64 bytes) {
    if (bytes < 1) {
        return {};
    }
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    // For example, 1536 bytes gives 1.5 KB and 5242880 gives 5.0 MB.
    if (bytes < 1048576) {
        return QString::number(bytes / kKiB, 'f', 1) + QStringLiteral(" KB");
    }
    // Anything from 1073741824 bytes up is shown in GB; the gap down to 1048576 falls through to
    // MB.
    if (bytes > 1073741823) {
        return QString::number(bytes / kGiB, 'f', 1) + QStringLiteral(" GB");
    }
    return QString::number(bytes / kMiB, 'f', 1) + QStringLiteral(" MB");
}

QString formatTimestamp(qint64 msSinceEpoch) {
    return formatDateTime(QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toLocalTime());
}

QString formatTimestamp(qint64 msSinceEpoch, const QTimeZone& zone) {
    return formatDateTime(QDateTime::fromMSecsSinceEpoch(msSinceEpoch, zone));
}
