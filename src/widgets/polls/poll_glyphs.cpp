/*
 * Draws each poll glyph as antialiased vector strokes inside the largest square centred in the
 * box. Every coordinate is a fraction of that square, so all sizes scale alike. The painter state
 * is saved and restored around the drawing, so callers keep their pen, brush and hints.
 */
#include "widgets/polls/poll_glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace PollGlyphs {

void paint(QPainter& p, PollGlyph glyph, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The square's side is the shorter box edge: a 24×16 box draws a 16×16 glyph, centred
    // horizontally.
    const qreal s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    // The stroke grows with size but never falls below 1.4. At s = 24 it is 2; at s = 12 it is
    // 1.4, not 1.
    QPen pen(color, std::max<qreal>(1.4, s / 12));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Maps fractions of the square to points: (0, 0) is its top left, (0.5, 0.5) its centre.
    const auto at = [&](qreal fx, qreal fy) { return QPointF(r.left() + fx * s, r.top() + fy * s); };
    switch (glyph) {
        // Each case sets its own pen or brush changes after the shared setup, and the final
        // restore undoes them.
        case PollGlyph::Poll:
            // Three bars of different lengths, as a chart of votes.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(at(0.12, 0.15), QSizeF(s * 0.76, s * 0.16)), s * 0.06, s * 0.06);
            p.drawRoundedRect(QRectF(at(0.12, 0.42), QSizeF(s * 0.5, s * 0.16)), s * 0.06, s * 0.06);
            p.drawRoundedRect(QRectF(at(0.12, 0.69), QSizeF(s * 0.64, s * 0.16)), s * 0.06, s * 0.06);
            break;
        case PollGlyph::ChevronRight:
            p.drawPolyline(QPolygonF({at(0.38, 0.22), at(0.64, 0.5), at(0.38, 0.78)}));
            break;
        case PollGlyph::Clock:
            // The ring is inset by 8% on each side, so the round-capped stroke stays inside the
            // square.
            p.drawEllipse(r.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08));
            p.drawPolyline(QPolygonF({at(0.5, 0.26), at(0.5, 0.5), at(0.68, 0.62)}));
            break;
        case PollGlyph::Plus:
            p.drawLine(at(0.5, 0.2), at(0.5, 0.8));
            p.drawLine(at(0.2, 0.5), at(0.8, 0.5));
            break;
        case PollGlyph::MinusCircle:
            p.drawEllipse(r.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1));
            p.drawLine(at(0.32, 0.5), at(0.68, 0.5));
            break;
        case PollGlyph::Calendar:
            p.drawRoundedRect(QRectF(at(0.14, 0.22), QSizeF(s * 0.72, s * 0.64)), s * 0.08, s * 0.08);
            p.drawLine(at(0.14, 0.42), at(0.86, 0.42));
            p.drawLine(at(0.34, 0.12), at(0.34, 0.3));
            p.drawLine(at(0.66, 0.12), at(0.66, 0.3));
            break;
        case PollGlyph::Paste:
            p.drawRoundedRect(QRectF(at(0.2, 0.18), QSizeF(s * 0.6, s * 0.7)), s * 0.06, s * 0.06);
            p.drawRoundedRect(QRectF(at(0.36, 0.1), QSizeF(s * 0.28, s * 0.16)), s * 0.04, s * 0.04);
            p.drawLine(at(0.34, 0.48), at(0.66, 0.48));
            p.drawLine(at(0.34, 0.64), at(0.58, 0.64));
            break;
        case PollGlyph::CheckCircle:
            // A filled disc with no outline; the tick is then drawn in white at the shared stroke
            // width, so it shows against the disc.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(r.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
            p.setPen(QPen(Qt::white, pen.widthF(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({at(0.3, 0.52), at(0.45, 0.66), at(0.72, 0.38)}));
            break;
    }
    // Undoes the pen, brush and antialiasing set above.
    p.restore();
}

}  // namespace PollGlyphs
