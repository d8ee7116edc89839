/*
 * Splits text into reader-visible characters with Qt's grapheme boundary finder, slicing between
 * successive boundaries; the second function stops at the first boundary.
 */
#include "util/graphemes.h"

#include <QTextBoundaryFinder>

QStringList graphemeClusters(const QString& text) {
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        // Skips a zero-width span so no empty cluster is produced.
        if (end > start) {
            clusters << text.mid(start, end - start);
        }
        start = end;
    }
    return clusters;
}

QString firstGraphemeCluster(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    // A boundary of -1 (none found) or 0 falls back to the whole text.
    return text.left(end > 0 ? end : text.size());
}
