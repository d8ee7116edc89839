/*
 * Draws each ShellIcon as strokes in a 24 × 24 unit grid. paint maps that grid onto the given box,
 * sets a round-capped 1.8-unit pen in the given colour with no brush, and picks the shape in a
 * switch. Small helpers draw the parts that several icons share: a person, a plus, a bell, a pin
 * and a cloud outline. The off variants (SearchOff, BellOff, CloudOff) draw the base shape and add
 * one diagonal stroke. The painter's state is saved before drawing and restored after it.
 */
#include "ui/shell_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// A closed outline of three arcs: a small left lobe, a large top lobe and a right lobe. arcTo
// joins any gap to the previous point with a straight segment, and closeSubpath draws the flat
// bottom back to the start at (6.5, 18.5), the left lobe's lowest point.
QPainterPath cloudPath() {
    QPainterPath p;
    p.moveTo(6.5, 18.5);
    p.arcTo(QRectF(2.5, 10.5, 8, 8), 270, -180);
    p.arcTo(QRectF(5.5, 5, 11, 11), 160, -150);
    p.arcTo(QRectF(14, 10, 8, 8.5), 90, -180);
    p.closeSubpath();
    return p;
}

// scale sizes the head radius and the shoulder half-width (6.5 × scale) but no vertical position,
// so the figure keeps its height: at scale 0.9 the shoulders span cx ± 5.85.
void person(QPainter& p, qreal cx, qreal scale) {
    p.drawEllipse(QPointF(cx, 8), 3.5 * scale, 3.5 * scale);
    QPainterPath body;
    body.moveTo(cx - 6.5 * scale, 19.5);
    body.cubicTo(cx - 6.5 * scale, 14, cx + 6.5 * scale, 14, cx + 6.5 * scale, 19.5);
    p.drawPath(body);
}

// Two strokes of half-length r crossing at c.
void plus(QPainter& p, QPointF c, qreal r) {
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
}

// A bell outline that flares to a rim at y 18.5, with a short clapper stroke below it at y 21.
void bell(QPainter& p) {
    QPainterPath b;
    b.moveTo(6, 17);
    b.lineTo(6, 11);
    b.cubicTo(6, 7, 8.5, 5, 12, 5);
    b.cubicTo(15.5, 5, 18, 7, 18, 11);
    b.lineTo(18, 17);
    b.lineTo(19.5, 18.5);
    b.lineTo(4.5, 18.5);
    b.closeSubpath();
    p.drawPath(b);
    p.drawLine(QPointF(10.5, 21), QPointF(13.5, 21));
}

// When filled, the head is filled in the pen colour before its outline is stroked, so the stroke
// lies on top of the fill.
void pin(QPainter& p, bool filled, const QColor& color) {
    QPainterPath head;
    head.moveTo(8, 3.5);
    head.lineTo(16, 3.5);
    head.lineTo(15, 5);
    head.lineTo(15, 10);
    head.lineTo(18, 14);
    head.lineTo(6, 14);
    head.lineTo(9, 10);
    head.lineTo(9, 5);
    head.closeSubpath();
    if (filled) {
        p.fillPath(head, color);
    }
    p.drawPath(head);
    p.drawLine(QPointF(12, 14), QPointF(12, 21));
}

}  // namespace

void ShellIcons::paint(QPainter& painter, ShellIcon icon, const QRectF& box, const QColor& color) {
    // Callers invoke this in the middle of their own painting, so the transform, pen, brush and
    // hints set here must not leak back to them.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainter& p = painter;
    switch (icon) {
        case ShellIcon::ChatBubble: {
            QPainterPath b;
            b.addRoundedRect(QRectF(3.5, 4, 17, 12.5), 3.5, 3.5);
            QPainterPath tail;
            tail.moveTo(7, 16);
            tail.lineTo(6.5, 20.5);
            tail.lineTo(11.5, 16);
            // The two paths are united so the tail and the bubble form one outline, with no stroke
            // across the joint.
            p.drawPath(b.united(tail));
            break;
        }
        case ShellIcon::Contacts:
            person(p, 10, 1.0);
            // Arc angles are in sixteenths of a degree. Starting at -90° and sweeping 180°
            // counter-clockwise draws the right half of a second, smaller head.
            p.drawArc(QRectF(14.5, 4.5, 6, 7), -90 * 16, 180 * 16);
            p.drawLine(QPointF(18.5, 14.5), QPointF(21.5, 19.5));
            break;
        case ShellIcon::Person:
            person(p, 12, 1.05);
            break;
        case ShellIcon::PersonAdd:
            person(p, 10, 1.0);
            plus(p, QPointF(19.5, 9.5), 2.5);
            break;
        case ShellIcon::GroupAdd:
            person(p, 9, 0.9);
            p.drawEllipse(QPointF(15.5, 8.5), 2.6, 2.6);
            plus(p, QPointF(19.5, 17), 2.5);
            break;
        case ShellIcon::Search:
        case ShellIcon::SearchOff:
            p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
            p.drawLine(QPointF(15, 15), QPointF(20.5, 20.5));
            if (icon == ShellIcon::SearchOff) {
                p.drawLine(QPointF(3, 3), QPointF(21, 21));
            }
            break;
        case ShellIcon::Lock: {
            QPainterPath body;
            body.addRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
            // The lock's body is filled solid; the shackle above it is only stroked.
            p.fillPath(body, color);
            // The upper half of an 8 × 10 ellipse forms the shackle, and the two short legs carry
            // it down to the body's top at y 10.5.
            p.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
            p.drawLine(QPointF(8, 9), QPointF(8, 10.5));
            p.drawLine(QPointF(16, 9), QPointF(16, 10.5));
            break;
        }
        case ShellIcon::Pin:
        case ShellIcon::PinOutline:
            // Only Pin is filled; PinOutline strokes the same head hollow.
            pin(p, icon == ShellIcon::Pin, color);
            break;
        case ShellIcon::Bell:
        case ShellIcon::BellOff:
            bell(p);
            if (icon == ShellIcon::BellOff) {
                p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
            }
            break;
        case ShellIcon::Delete:
            p.drawLine(QPointF(4.5, 6.5), QPointF(19.5, 6.5));
            p.drawLine(QPointF(9.5, 6.5), QPointF(10, 4));
            p.drawLine(QPointF(10, 4), QPointF(14, 4));
            p.drawLine(QPointF(14, 4), QPointF(14.5, 6.5));
            p.drawRoundedRect(QRectF(6.5, 6.5, 11, 14), 1.5, 1.5);
            p.drawLine(QPointF(10, 10), QPointF(10, 17));
            p.drawLine(QPointF(14, 10), QPointF(14, 17));
            break;
        case ShellIcon::Edit: {
            QPainterPath pen2;
            pen2.moveTo(4, 20);
            pen2.lineTo(5, 15.5);
            pen2.lineTo(15.5, 5);
            pen2.lineTo(19, 8.5);
            pen2.lineTo(8.5, 19);
            pen2.closeSubpath();
            p.drawPath(pen2);
            p.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
            break;
        }
        case ShellIcon::Campaign: {
            QPainterPath horn;
            horn.moveTo(3.5, 9.5);
            horn.lineTo(8, 9.5);
            horn.lineTo(15, 5);
            horn.lineTo(15, 19);
            horn.lineTo(8, 14.5);
            horn.lineTo(3.5, 14.5);
            horn.closeSubpath();
            p.drawPath(horn);
            p.drawLine(QPointF(18, 12), QPointF(21, 12));
            p.drawLine(QPointF(17.5, 7.5), QPointF(20, 6));
            p.drawLine(QPointF(17.5, 16.5), QPointF(20, 18));
            break;
        }
        case ShellIcon::OpenInNew:
            p.drawPolyline(
                QPolygonF({QPointF(11, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19), QPointF(19, 13)}));
            p.drawLine(QPointF(12, 12), QPointF(19.5, 4.5));
            p.drawPolyline(QPolygonF({QPointF(14.5, 4.5), QPointF(19.5, 4.5), QPointF(19.5, 9.5)}));
            break;
        case ShellIcon::Cloud:
        case ShellIcon::CloudDone:
        case ShellIcon::CloudOff:
            p.drawPath(cloudPath());
            if (icon == ShellIcon::CloudDone) {
                p.drawPolyline(QPolygonF({QPointF(9, 13.5), QPointF(11.2, 15.7), QPointF(15.5, 11.5)}));
            } else if (icon == ShellIcon::CloudOff) {
                p.drawLine(QPointF(3, 3.5), QPointF(21, 21.5));
            }
            break;
        case ShellIcon::Help:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            // The question mark's hook runs from -30° through 210°, and its lower end meets the
            // stem stroke drawn next.
            p.drawArc(QRectF(9, 6.5, 6, 6), -30 * 16, 210 * 16);
            p.drawLine(QPointF(14.6, 11), QPointF(12, 13.5));
            p.drawLine(QPointF(12, 13.5), QPointF(12, 14.5));
            // The brush is set last so that only the dot is filled and every earlier shape stays
            // hollow; restore gives the caller's brush back.
            p.setBrush(color);
            p.drawEllipse(QPointF(12, 17.3), 0.6, 0.6);
            break;
    }
    painter.restore();
}
