#include "ui/plain_text.h"

#include <QTextBoundaryFinder>
#include <QTextDocument>

namespace PlainText {

QString cut(const QString& text, qsizetype maxUnits) {
    if (text.size() <= maxUnits) {
        return text;
    }
    if (maxUnits <= 0) {
        return {};
    }
    // Boundaries are found in a window a little past the cut, so a huge text costs no more than a
    // short one; a cluster longer than the slack is cut before it.
    constexpr qsizetype kSlack = 64;
    const QString window = text.left(maxUnits + kSlack);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(maxUnits);
    qsizetype end = maxUnits;
    if (!finder.isAtBoundary()) {
        end = std::max<qsizetype>(0, finder.toPreviousBoundary());
    }
    return text.left(end);
}

QString toolTip(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    // Escaped and wrapped as rich text, so that Qt neither guesses the format nor reads any markup.
    return Qt::convertFromPlainText(cut(text), Qt::WhiteSpacePre);
}

}  // namespace PlainText
