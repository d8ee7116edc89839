/*
 * Draws the call icons into any box by mapping a 24-unit design grid onto it, then filling or
 * stroking simple shapes in the given colour. Each glyph is one case of a switch. Paired glyphs
 * such as Mic and MicOff share a case, and the second adds a diagonal slash or an extra arc. The
 * painter is saved before drawing and restored after, so the caller's pen, brush and transform
 * come back unchanged.
 */
#include "pages/calls/call_glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// A handset in a 24-unit box.
QPainterPath handset() {
    // The path is built again on each call; Phone fills it as it stands and HangUp fills it
    // rotated.
    QPainterPath p;
    p.moveTo(6.6, 10.8);
    p.cubicTo(8.0, 13.6, 10.4, 16.0, 13.2, 17.4);
    p.lineTo(15.4, 15.2);
    p.cubicTo(15.7, 14.9, 16.1, 14.8, 16.4, 14.9);
    p.cubicTo(17.5, 15.3, 18.7, 15.5, 20.0, 15.5);
    p.cubicTo(20.6, 15.5, 21.0, 15.9, 21.0, 16.5);
    p.lineTo(21.0, 20.0);
    p.cubicTo(21.0, 20.6, 20.6, 21.0, 20.0, 21.0);
    p.cubicTo(10.6, 21.0, 3.0, 13.4, 3.0, 4.0);
    p.cubicTo(3.0, 3.4, 3.4, 3.0, 4.0, 3.0);
    p.lineTo(7.5, 3.0);
    p.cubicTo(8.1, 3.0, 8.5, 3.4, 8.5, 4.0);
    p.cubicTo(8.5, 5.3, 8.7, 6.5, 9.1, 7.6);
    p.cubicTo(9.2, 7.9, 9.1, 8.3, 8.8, 8.6);
    p.closeSubpath();
    return p;
}

}  // namespace

void paintCallGlyph(QPainter& painter, CallGlyph glyph, const QRectF& box, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // The axes scale separately: a 12 by 12 box gives 0.5 on each, while a wider box stretches the
    // glyph. The pen width of 2 is in grid units and scales too, so it is 1 pixel in a 12-pixel
    // box.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // These helpers switch between outline and solid drawing; each case picks one before it draws,
    // and the microphone and lock cases switch partway through.
    const auto stroke = [&] {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
    };
    const auto fill = [&] {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
    };
    // The slash runs corner to corner across the 4 to 20 square, over whatever the case has drawn
    // beneath it.
    const auto slash = [&] {
        stroke();
        painter.drawLine(QPointF(4, 4), QPointF(20, 20));
    };
    switch (glyph) {
        case CallGlyph::Phone:
            fill();
            painter.drawPath(handset());
            break;
        case CallGlyph::HangUp:
            fill();
            // Rotating 135 degrees about the grid centre at (12, 12) turns the same handset path
            // for the hang-up icon without leaving the box.
            painter.translate(12, 12);
            painter.rotate(135);
            painter.translate(-12, -12);
            painter.drawPath(handset());
            break;
        case CallGlyph::Mic:
        case CallGlyph::MicOff:
            fill();
            painter.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
            stroke();
            // Qt arc angles are in sixteenths of a degree: a start of 180 and a span of 180 draw
            // the lower half of the ellipse, below the capsule.
            painter.drawArc(QRectF(6, 6, 12, 11), 180 * 16, 180 * 16);
            painter.drawLine(QPointF(12, 17), QPointF(12, 21));
            if (glyph == CallGlyph::MicOff) {
                slash();
            }
            break;
        case CallGlyph::Camera:
        case CallGlyph::CameraOff: {
            fill();
            painter.drawRoundedRect(QRectF(3, 7, 13, 10), 2, 2);
            QPolygonF lens;
            lens << QPointF(16, 11) << QPointF(21, 8) << QPointF(21, 16) << QPointF(16, 13);
            painter.drawPolygon(lens);
            if (glyph == CallGlyph::CameraOff) {
                slash();
            }
            break;
        }
        case CallGlyph::SpeakerLoud:
        case CallGlyph::SpeakerLow: {
            fill();
            QPolygonF cone;
            cone << QPointF(3, 9) << QPointF(7, 9) << QPointF(12, 4) << QPointF(12, 20) << QPointF(7, 15)
                 << QPointF(3, 15);
            painter.drawPolygon(cone);
            stroke();
            // The arc spans -60 to +60 degrees, opening to the right of the cone; SpeakerLoud adds
            // a larger outer arc over the same angles.
            painter.drawArc(QRectF(10, 8, 6, 8), -60 * 16, 120 * 16);
            if (glyph == CallGlyph::SpeakerLoud) {
                painter.drawArc(QRectF(9, 4, 11, 16), -60 * 16, 120 * 16);
            }
            break;
        }
        case CallGlyph::SwitchCamera:
            stroke();
            painter.drawRoundedRect(QRectF(3, 7, 18, 12), 2, 2);
            // Two 150-degree arcs on the same circle, starting 180 degrees apart, leave two
            // 30-degree gaps between them.
            painter.drawArc(QRectF(8, 9, 8, 8), 30 * 16, 150 * 16);
            painter.drawArc(QRectF(8, 9, 8, 8), 210 * 16, 150 * 16);
            break;
        case CallGlyph::ChevronDown:
            stroke();
            painter.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
            break;
        case CallGlyph::Lock:
            stroke();
            // The upper half of the ellipse and the two short lines form the shackle down to y 11;
            // the body is filled afterwards from y 11, so it covers their ends.
            painter.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
            painter.drawLine(QPointF(8, 9), QPointF(8, 11));
            painter.drawLine(QPointF(16, 9), QPointF(16, 11));
            fill();
            painter.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
            break;
    }
    painter.restore();
}
