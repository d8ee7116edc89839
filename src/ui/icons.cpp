/*
 * Draws each icon as antialiased strokes or fills inside a square centred in the given box, so
 * every shape scales with the box's shorter side. Most points are placed as fractions of that
 * side. The caller's painter state is saved before drawing and restored after.
 */
#include "ui/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Draws a vertical bar between the given fractions of the square's height, then a round-capped dot
// 0.14 of the height below the bar's end.
void exclamation(QPainter& p, const QRectF& r, qreal top, qreal bottom, qreal stroke) {
    const qreal x = r.center().x();
    p.drawLine(QPointF(x, r.top() + r.height() * top), QPointF(x, r.top() + r.height() * bottom));
    p.drawPoint(QPointF(x, r.top() + r.height() * (bottom + 0.14)));
    (void)stroke;
}

}  // namespace

void Icons::paint(QPainter& p, Icon icon, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    // The line width grows with the size but never drops below 1.5, so a 24 px icon strokes at 2
    // and a 12 px one at 1.5.
    const qreal stroke = std::max<qreal>(1.5, s / 12);
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The outlined circles and the torn picture use a square inset by a tenth of the side on each
    // edge, 19.2 px wide for s = 24.
    const QRectF inner = r.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1);
    switch (icon) {
        case Icon::ErrorOutline:
            p.drawEllipse(inner);
            exclamation(p, r, 0.3, 0.55, stroke);
            break;
        case Icon::InfoOutline: {
            p.drawEllipse(inner);
            const qreal x = r.center().x();
            p.drawLine(QPointF(x, r.top() + s * 0.45), QPointF(x, r.top() + s * 0.7));
            p.drawPoint(QPointF(x, r.top() + s * 0.31));
            break;
        }
        case Icon::CheckCircleOutline: {
            p.drawEllipse(inner);
            QPainterPath check;
            check.moveTo(r.left() + s * 0.32, r.top() + s * 0.52);
            check.lineTo(r.left() + s * 0.45, r.top() + s * 0.65);
            check.lineTo(r.left() + s * 0.69, r.top() + s * 0.38);
            p.drawPath(check);
            break;
        }
        case Icon::WarningRounded: {
            QPainterPath tri;
            tri.moveTo(r.center().x(), r.top() + s * 0.12);
            tri.lineTo(r.right() - s * 0.08, r.bottom() - s * 0.14);
            tri.lineTo(r.left() + s * 0.08, r.bottom() - s * 0.14);
            tri.closeSubpath();
            p.drawPath(tri);
            exclamation(p, r, 0.4, 0.6, stroke);
            break;
        }
        case Icon::Close:
            // The cross is inset a further tenth from the inner square's corners, so its lines run
            // from 20% to 80% of the side.
            p.drawLine(inner.topLeft() + QPointF(s * 0.1, s * 0.1),
                       inner.bottomRight() - QPointF(s * 0.1, s * 0.1));
            p.drawLine(inner.topRight() + QPointF(-s * 0.1, s * 0.1),
                       inner.bottomLeft() + QPointF(s * 0.1, -s * 0.1));
            break;
        case Icon::Download: {
            const qreal x = r.center().x();
            p.drawLine(QPointF(x, r.top() + s * 0.15), QPointF(x, r.top() + s * 0.62));
            QPainterPath head;
            head.moveTo(x - s * 0.2, r.top() + s * 0.43);
            head.lineTo(x, r.top() + s * 0.63);
            head.lineTo(x + s * 0.2, r.top() + s * 0.43);
            p.drawPath(head);
            p.drawLine(QPointF(r.left() + s * 0.2, r.top() + s * 0.82),
                       QPointF(r.right() - s * 0.2, r.top() + s * 0.82));
            break;
        }
        case Icon::Group: {
            // This shape is filled rather than stroked: two heads as circles and two bodies as the
            // upper halves of ellipses, since Qt counts chord angles in sixteenths of a degree and
            // 180 * 16 is a half turn.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QRectF(r.left() + s * 0.12, r.top() + s * 0.18, s * 0.3, s * 0.3));
            p.drawEllipse(QRectF(r.left() + s * 0.55, r.top() + s * 0.18, s * 0.3, s * 0.3));
            p.drawChord(QRectF(r.left() + s * 0.02, r.top() + s * 0.52, s * 0.5, s * 0.6), 0, 180 * 16);
            p.drawChord(QRectF(r.left() + s * 0.46, r.top() + s * 0.52, s * 0.5, s * 0.6), 0, 180 * 16);
            break;
        }
        case Icon::BrokenImage: {
            // Two outlined halves with a jagged gap between them: the left half's edge cuts in to
            // 0.08 of the side left of centre at mid-height, and the right half starts 0.1 right
            // of centre.
            QPainterPath left;
            left.moveTo(inner.left(), inner.top());
            left.lineTo(inner.center().x(), inner.top());
            left.lineTo(inner.center().x() - s * 0.08, inner.center().y());
            left.lineTo(inner.center().x(), inner.bottom());
            left.lineTo(inner.left(), inner.bottom());
            left.closeSubpath();
            p.drawPath(left);
            QPainterPath right;
            right.moveTo(inner.center().x() + s * 0.1, inner.top());
            right.lineTo(inner.right(), inner.top());
            right.lineTo(inner.right(), inner.bottom());
            right.lineTo(inner.center().x() + s * 0.1, inner.bottom());
            right.lineTo(inner.center().x() + s * 0.02, inner.center().y());
            right.closeSubpath();
            p.drawPath(right);
            break;
        }
        case Icon::Back: {
            QPainterPath chevron;
            // Back and Forward mirror each other about the centre, with the tip at 0.32 or 0.68 of
            // the side and the ends at 0.62 or 0.38.
            chevron.moveTo(r.left() + s * 0.62, r.top() + s * 0.2);
            chevron.lineTo(r.left() + s * 0.32, r.center().y());
            chevron.lineTo(r.left() + s * 0.62, r.bottom() - s * 0.2);
            p.drawPath(chevron);
            break;
        }
        case Icon::Forward: {
            QPainterPath chevron;
            chevron.moveTo(r.left() + s * 0.38, r.top() + s * 0.2);
            chevron.lineTo(r.left() + s * 0.68, r.center().y());
            chevron.lineTo(r.left() + s * 0.38, r.bottom() - s * 0.2);
            p.drawPath(chevron);
            break;
        }
    }
    // Restores the pen, brush and render hint the caller had, including after the Group case
    // changes them.
    p.restore();
}
