/*
 * Wraps plain text into lines once with QTextLayout, capping the line count and eliding the last
 * allowed line, and draws the stored lines one line spacing apart from their top left.
 */
#include "widgets/polls/poll_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace PollText {

Lines wrap(const QString& text, const QFont& font, int width, int maxLines) {
    Lines out;
    const QFontMetrics fm(font);
    out.lineHeight = fm.lineSpacing();
    QString flow = text;
    // Newlines become Unicode line separators so QTextLayout breaks there within one paragraph.
    // The separators are then stripped from each output line.
    flow.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flow, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // On the last allowed line, the whole remainder is taken. If it runs past this line, its
        // breaks become spaces and it is elided to the width; otherwise it already fits and is
        // kept. With maxLines 2, the second line holds everything after the first.
        if (maxLines > 0 && out.lines.size() == maxLines - 1) {
            QString rest = flow.mid(line.textStart());
            if (line.textStart() + line.textLength() < flow.size()) {
                rest.replace(QChar::LineSeparator, QLatin1Char(' '));
                out.lines.append(fm.elidedText(rest, Qt::ElideRight, width));
            } else {
                out.lines.append(rest.remove(QChar::LineSeparator));
            }
            break;
        }
        out.lines.append(flow.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator));
    }
    layout.endLayout();
    // Empty text still yields one empty line, so height equals one lineHeight, not 0.
    if (out.lines.isEmpty()) {
        out.lines.append(QString());
    }
    out.height = static_cast<int>(out.lines.size()) * out.lineHeight;
    return out;
}

void draw(QPainter& painter, const Lines& lines, const QFont& font, const QPoint& topLeft) {
    painter.setFont(font);
    const int ascent = QFontMetrics(font).ascent();
    int y = topLeft.y();
    for (const QString& line : lines.lines) {
        // drawText places text on a baseline, so each line is drawn one ascent below its top.
        painter.drawText(QPoint(topLeft.x(), y + ascent), line);
        y += lines.lineHeight;
    }
}

}  // namespace PollText
