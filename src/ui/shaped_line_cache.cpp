/*
 * Shapes one-line texts into QStaticText once per distinct text, font and room, and hands out
 * copies from a hash. draw() places a line horizontally by alignment and centres it vertically in
 * its box.
 */
#include "ui/shaped_line_cache.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

ShapedLineCache::Line ShapedLineCache::line(const QString& text, const QFont& font, int room) {
    Key key{text, font, room};
    if (const auto found = _lines.constFind(key); found != _lines.constEnd()) {
        return *found;
    }
    // At 2048 lines the whole cache is dropped rather than evicting one entry, so the next frame
    // reshapes what it shows.
    if (_lines.size() >= kMaxLines) {
        _lines.clear();
    }
    const QFontMetricsF fm(font);
    Line made;
    // Plain text format keeps QStaticText from reading markup in the text.
    made.text.setTextFormat(Qt::PlainText);
    made.text.setText(room < 0 ? text : fm.elidedText(text, Qt::ElideRight, room));
    made.text.prepare(QTransform(), font);
    made.width = made.text.size().width();
    // The height comes from the font metrics, so every line in one font gets the same height.
    made.height = fm.height();
    return *_lines.insert(std::move(key), made);
}

void ShapedLineCache::draw(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QFont& font,
                           const Line& line) {
    qreal x = box.left();
    if (alignment & Qt::AlignRight) {
        x = box.right() - line.width;
    } else if (alignment & Qt::AlignHCenter) {
        x = box.left() + (box.width() - line.width) / 2;
    }
    painter.setFont(font);
    painter.drawStaticText(QPointF(x, box.top() + (box.height() - line.height) / 2), line.text);
}
