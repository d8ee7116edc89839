/*
 * Shortens long texts in the middle and turns byte counts into short size texts; both functions
 * keep no state.
 */
#include "models/text_format.h"

#include <QList>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace {
constexpr int kEllipsisThreshold = 17;
}

QString middleEllipsis(const QString& text, int leading, int trailing) {
    // Cluster boundaries, the start (0) and the end included.
    QList<qsizetype> bounds{0};
    // Counting grapheme clusters rather than UTF-16 units keeps an emoji or an accented letter
    // whole at either cut.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) {
        bounds.append(finder.position());
    }
    const qsizetype clusters = bounds.size() - 1;
    if (clusters <= kEllipsisThreshold) {
        return text;
    }
    // With 20 clusters and the defaults, head is bounds[7] and tail is bounds[13], leaving seven
    // clusters, "..." and seven clusters; counts beyond the length are clamped.
    const qsizetype head = bounds.at(std::clamp<qsizetype>(leading, 0, clusters));
    const qsizetype tail = bounds.at(clusters - std::clamp<qsizetype>(trailing, 0, clusters));
    return text.left(head) + QStringLiteral("...") + text.mid(tail);
}

QString formatFileSize(qint64 bytes) {
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * 1024;
    constexpr qint64 kGiB = kMiB * 1024;
    if (bytes < 1) {
        return {};
    }
    if (bytes < kKiB) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    const auto scaled = [bytes](qint64 unit, const char* name) {
        return QString::number(static_cast<double>(bytes) / static_cast<double>(unit), 'f', 1) +
               QLatin1Char(' ') + QLatin1String(name);
    };
    if (bytes < kMiB) {
        return scaled(kKiB, "KB");
    }
    // GB is checked before MB, so the last branch covers 1 MiB up to just below 1 GiB. For
    // example, 1536 bytes gives 1536/1024 = "1.5 KB".
    if (bytes >= kGiB) {
        return scaled(kGiB, "GB");
    }
    return scaled(kMiB, "MB");
}
