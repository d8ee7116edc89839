/*
 * Paints the media symbols with a QPainter and formats the small labels beside them. glyph maps
 * each symbol's coordinates on a 24-unit grid into the given box, filling solid shapes and
 * stroking line shapes with a round pen two units wide; the painter's state is saved at entry and
 * restored at exit. formatSeconds and faded are independent helpers for time labels and dimmed
 * colours.
 */
#include "widgets/media/media_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>

namespace MediaPaint {

// Multiplies the colour's own opacity rather than replacing it: a colour at 0.8 faded by 0.5 comes
// out at 0.4.
QColor faded(QColor color, qreal alpha) {
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

QString formatSeconds(qint64 seconds) {
    // Negative input shows as 00:00; minutes are padded to two digits but not capped, so 6000
    // gives 100:00.
    const qint64 s = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void glyph(QPainter& p, MediaGlyph glyph, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Only the width sets the scale; the box's height is never read.
    const qreal u = box.width() / 24.0;  // drawn on a 24-unit grid
    // In a 48-wide box at (10, 10), u is 2 and at(8, 5) lands at (26, 20).
    auto at = [&](qreal x, qreal y) { return QPointF(box.left() + x * u, box.top() + y * u); };
    QPen pen(color, 2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
        case MediaGlyph::Play: {
            QPainterPath path;
            path.moveTo(at(8, 5));
            path.lineTo(at(19, 12));
            path.lineTo(at(8, 19));
            path.closeSubpath();
            p.fillPath(path, color);
            break;
        }
        case MediaGlyph::Pause:
            p.fillRect(QRectF(at(6, 5), at(10, 19)), color);
            p.fillRect(QRectF(at(14, 5), at(18, 19)), color);
            break;
        case MediaGlyph::Stop:
            p.fillRect(QRectF(at(6, 6), at(18, 18)), color);
            break;
        case MediaGlyph::Refresh: {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const QRectF ring(at(5, 5), at(19, 19));
            // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: the arc
            // starts at 60° and spans 290°, leaving a 70° gap where the arrow head sits.
            p.drawArc(ring, 60 * 16, 290 * 16);
            QPainterPath head;
            head.moveTo(at(13, 2));
            head.lineTo(at(18, 6));
            head.lineTo(at(12, 9));
            head.closeSubpath();
            p.fillPath(head, color);
            break;
        }
        case MediaGlyph::Hourglass: {
            p.setPen(pen);
            p.drawLine(at(6, 3), at(18, 3));
            p.drawLine(at(6, 21), at(18, 21));
            QPainterPath glass;
            glass.moveTo(at(7, 3));
            glass.lineTo(at(17, 21));
            // The second moveTo starts a separate stroke, so the two diagonals cross instead of
            // joining into one line.
            glass.moveTo(at(17, 3));
            glass.lineTo(at(7, 21));
            p.drawPath(glass);
            break;
        }
        case MediaGlyph::VideoCamera: {
            QPainterPath body;
            // Body and lens meet only along x = 16, so one fill paints both without the fill rule
            // cutting a hole.
            body.addRoundedRect(QRectF(at(2, 6), at(16, 18)), 2 * u, 2 * u);
            body.moveTo(at(16, 10));
            body.lineTo(at(22, 6));
            body.lineTo(at(22, 18));
            body.lineTo(at(16, 14));
            body.closeSubpath();
            p.fillPath(body, color);
            break;
        }
        case MediaGlyph::Picture: {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(at(3, 4), at(21, 20)), 2 * u, 2 * u);
            p.drawEllipse(QRectF(at(7, 7), at(10, 10)));
            QPainterPath hill;
            hill.moveTo(at(4, 18));
            hill.lineTo(at(10, 12));
            hill.lineTo(at(14, 16));
            hill.lineTo(at(16, 14));
            hill.lineTo(at(20, 18));
            p.drawPath(hill);
            break;
        }
        case MediaGlyph::Microphone: {
            p.setPen(pen);
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(at(9, 2), at(15, 14)), 3 * u, 3 * u);
            // fillPath ignores the pen, which serves only the arc, stem and base that follow.
            p.fillPath(capsule, color);
            p.setBrush(Qt::NoBrush);
            // Starting at 180° and spanning 180° draws the lower half, the cradle under the
            // capsule.
            p.drawArc(QRectF(at(5, 5), at(19, 17)), 180 * 16, 180 * 16);
            p.drawLine(at(12, 17), at(12, 21));
            p.drawLine(at(8, 21), at(16, 21));
            break;
        }
        case MediaGlyph::MicrophoneOutline: {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(at(9, 2), at(15, 14)), 3 * u, 3 * u);
            p.drawArc(QRectF(at(5, 5), at(19, 17)), 180 * 16, 180 * 16);
            p.drawLine(at(12, 17), at(12, 21));
            p.drawLine(at(8, 21), at(16, 21));
            break;
        }
        case MediaGlyph::Flare: {
            p.setPen(pen);
            for (int i = 0; i < 8; ++i) {
                // Even rays lie on the axes from radius 5 to 10, odd ones on the diagonals from 6
                // to 8, so long and short rays alternate.
                const qreal a = i * M_PI / 4;
                const qreal inner = i % 2 == 0 ? 5 : 6;
                const qreal outer = i % 2 == 0 ? 10 : 8;
                p.drawLine(at(12 + inner * std::cos(a), 12 + inner * std::sin(a)),
                           at(12 + outer * std::cos(a), 12 + outer * std::sin(a)));
            }
            // With the pen removed, the centre disc of radius 3 units is filled with no stroked
            // outline around it.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(at(12, 12), 3 * u, 3 * u);
            break;
        }
        case MediaGlyph::Sparkles: {
            // Four quadratic curves through the points r away from the centre, each pulled toward
            // the centre by its control point, give a star with concave sides.
            auto star = [&](qreal cx, qreal cy, qreal r) {
                QPainterPath s;
                s.moveTo(at(cx, cy - r));
                s.quadTo(at(cx, cy), at(cx + r, cy));
                s.quadTo(at(cx, cy), at(cx, cy + r));
                s.quadTo(at(cx, cy), at(cx - r, cy));
                s.quadTo(at(cx, cy), at(cx, cy - r));
                p.fillPath(s, color);
            };
            star(10, 13, 8);
            star(18, 6, 4);
            star(18, 19, 3);
            break;
        }
        case MediaGlyph::Equalizer: {
            const qreal tops[] = {10, 4, 7, 12};
            for (int i = 0; i < 4; ++i) {
                // Bars start at x = 4, 9, 14 and 19, each 2.5 units wide and all ending at 20.
                const qreal x = 4 + i * 5;
                p.fillRect(QRectF(at(x, tops[i]), at(x + 2.5, 20)), color);
            }
            break;
        }
        case MediaGlyph::Dumbbell: {
            p.fillRect(QRectF(at(2, 9), at(4, 15)), color);
            p.fillRect(QRectF(at(4, 6), at(8, 18)), color);
            p.fillRect(QRectF(at(8, 11), at(16, 13)), color);
            p.fillRect(QRectF(at(16, 6), at(20, 18)), color);
            p.fillRect(QRectF(at(20, 9), at(22, 15)), color);
            break;
        }
        case MediaGlyph::Delete: {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawLine(at(4, 6), at(20, 6));
            p.drawLine(at(9, 6), at(10, 3));
            p.drawLine(at(10, 3), at(14, 3));
            p.drawLine(at(14, 3), at(15, 6));
            QPainterPath bin;
            bin.moveTo(at(6, 6));
            bin.lineTo(at(7, 21));
            bin.lineTo(at(17, 21));
            bin.lineTo(at(18, 6));
            p.drawPath(bin);
            p.drawLine(at(10, 10), at(10, 17));
            p.drawLine(at(14, 10), at(14, 17));
            break;
        }
        case MediaGlyph::Send: {
            QPainterPath plane;
            plane.moveTo(at(3, 4));
            plane.lineTo(at(21, 12));
            plane.lineTo(at(3, 20));
            plane.lineTo(at(5, 13));
            plane.lineTo(at(13, 12));
            plane.lineTo(at(5, 11));
            plane.closeSubpath();
            p.fillPath(plane, color);
            break;
        }
        case MediaGlyph::Save: {
            p.setPen(pen);
            p.drawLine(at(12, 3), at(12, 15));
            p.drawLine(at(7, 10), at(12, 15));
            p.drawLine(at(17, 10), at(12, 15));
            p.drawLine(at(4, 20), at(20, 20));
            break;
        }
    }
    // Undoes the antialiasing, pen and brush changes made for this symbol.
    p.restore();
}

}  // namespace MediaPaint
