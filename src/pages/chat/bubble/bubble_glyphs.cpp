// The bubble's small pictures: strokes and fills on a 24-unit grid scaled into the box.
#include <QPainter>
#include <QPainterPath>

#include "pages/chat/bubble/bubble_paint.h"

namespace BubblePaint {

namespace {

// Maps the 24-unit design grid into `box`.
struct Grid {
    // The area the grid is centred in; the 24-unit square is fitted to its shorter side.
    QRectF box;
    // Set from the shorter side divided by 24, so every grid unit is s pixels in both directions
    // and the glyph keeps its shape.
    qreal s;
    // For a 48 by 30 box, s = 30 / 24 = 1.25, making the grid square 30 by 30.
    explicit Grid(const QRectF& b) : box(b), s(std::min(b.width(), b.height()) / 24.0) {}
    QPointF at(qreal x, qreal y) const {
        // Centres the grid square along the longer side: for the 48 by 30 box at (0, 0), ox = (48
        // - 30) / 2 = 9 and oy = 0, so grid point (12, 12) lands at (24, 15).
        const qreal ox = box.left() + (box.width() - 24 * s) / 2;
        const qreal oy = box.top() + (box.height() - 24 * s) / 2;
        return {ox + x * s, oy + y * s};
    }
    // Only the corner goes through at(); the width and height are just scaled by s.
    QRectF rect(qreal x, qreal y, qreal w, qreal h) const { return {at(x, y), QSizeF(w * s, h * s)}; }
};

// The width is given in grid units and scaled with s, so strokes thicken as the box grows; round
// caps and joins soften line ends and corners.
QPen strokePen(const QColor& color, const Grid& g, qreal width = 2) {
    QPen pen(color, width * g.s);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A sheet outline with its top-right corner cut, plus the two edges of the fold; it leaves the
// painter's pen and brush changed, and fileIcon sets its own afterwards.
void page(QPainter& p, const Grid& g, const QColor& c) {
    QPainterPath path;
    path.moveTo(g.at(6, 2));
    path.lineTo(g.at(14, 2));
    path.lineTo(g.at(19, 7));
    path.lineTo(g.at(19, 22));
    path.lineTo(g.at(6, 22));
    path.closeSubpath();
    p.setPen(strokePen(c, g, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // The fold: two edges from the cut corner meeting at (14, 7).
    p.drawLine(g.at(14, 2), g.at(14, 7));
    p.drawLine(g.at(14, 7), g.at(19, 7));
}

}  // namespace

// A closed flame outline in the same 24-unit grid, from the tip at (12, 2) round the base at (12,
// 22) and back, with an inner notch near (9, 7) to (12, 10); glyph() fills it for
// BubbleGlyph::Fire.
QPainterPath flamePath(const QRectF& box) {
    const Grid g(box);
    QPainterPath path;
    path.moveTo(g.at(12, 2));
    path.cubicTo(g.at(13, 7), g.at(19, 9), g.at(19, 15));
    path.cubicTo(g.at(19, 19), g.at(16, 22), g.at(12, 22));
    path.cubicTo(g.at(8, 22), g.at(5, 19), g.at(5, 15));
    path.cubicTo(g.at(5, 11), g.at(8, 10), g.at(9, 7));
    path.cubicTo(g.at(10, 9), g.at(11, 10), g.at(12, 10));
    path.cubicTo(g.at(12, 7), g.at(11, 4), g.at(12, 2));
    return path;
}

// Draws 270 degrees of a circle clockwise (negative span) from startAngle, given in degrees;
// QPainter counts angles in sixteenths of a degree, hence the * 16. The stroke width is in pixels,
// not grid units, and save/restore leave the caller's pen and brush as they were.
void spinnerArc(QPainter& p, const QRectF& box, const QColor& color, qreal stroke, int startAngle) {
    p.save();
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(box, startAngle * 16, -270 * 16);
    p.restore();
}

// All painter changes sit between save() and restore(). The default is a 2-unit round stroke with
// no fill; the filled glyphs switch to no pen and a brush of `c`.
void glyph(QPainter& p, BubbleGlyph which, const QRectF& box, const QColor& c) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const Grid g(box);
    p.setPen(strokePen(c, g));
    p.setBrush(Qt::NoBrush);
    switch (which) {
        case BubbleGlyph::Tick: {
            QPainterPath path;
            path.moveTo(g.at(5, 12.5));
            path.lineTo(g.at(10, 17));
            path.lineTo(g.at(19, 7));
            p.drawPath(path);
            break;
        }
        // Two ticks, the second 5 units to the right; its lead-in starts at (11, 16), so it does
        // not cross the first tick.
        case BubbleGlyph::DoubleTick: {
            QPainterPath path;
            path.moveTo(g.at(2, 12.5));
            path.lineTo(g.at(7, 17));
            path.lineTo(g.at(16, 7));
            path.moveTo(g.at(11, 16));
            path.lineTo(g.at(12, 17));
            path.lineTo(g.at(21, 7));
            p.drawPath(path);
            break;
        }
        case BubbleGlyph::Fire: {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPath(flamePath(box));
            break;
        }
        // Body, lens and the raised top plate drawn as an open trapezoid.
        case BubbleGlyph::Camera: {
            p.drawRoundedRect(g.rect(2, 6, 20, 15), 3 * g.s, 3 * g.s);
            p.drawEllipse(g.rect(8, 9.5, 8, 8));
            QPainterPath top;
            top.moveTo(g.at(8, 6));
            top.lineTo(g.at(9.5, 3.5));
            top.lineTo(g.at(14.5, 3.5));
            top.lineTo(g.at(16, 6));
            p.drawPath(top);
            break;
        }
        case BubbleGlyph::VideoCamera: {
            p.drawRoundedRect(g.rect(2, 6, 14, 12), 2 * g.s, 2 * g.s);
            QPainterPath lens;
            lens.moveTo(g.at(16, 10));
            lens.lineTo(g.at(22, 7));
            lens.lineTo(g.at(22, 17));
            lens.lineTo(g.at(16, 14));
            p.drawPath(lens);
            break;
        }
        // The capsule, the cradle arc beneath it and the stand.
        case BubbleGlyph::Microphone: {
            p.drawRoundedRect(g.rect(9, 2, 6, 12), 3 * g.s, 3 * g.s);
            QPainterPath arc;
            arc.moveTo(g.at(5, 11));
            arc.cubicTo(g.at(5, 20), g.at(19, 20), g.at(19, 11));
            p.drawPath(arc);
            p.drawLine(g.at(12, 18), g.at(12, 22));
            break;
        }
        // One continuous stroke for the clip's outer and inner bends.
        case BubbleGlyph::PaperClip: {
            QPainterPath path;
            path.moveTo(g.at(16, 6));
            path.lineTo(g.at(16, 17));
            path.cubicTo(g.at(16, 22), g.at(8, 22), g.at(8, 17));
            path.lineTo(g.at(8, 5));
            path.cubicTo(g.at(8, 1), g.at(13, 1), g.at(13, 5));
            path.lineTo(g.at(13, 16));
            path.cubicTo(g.at(13, 18), g.at(11, 18), g.at(11, 16));
            path.lineTo(g.at(11, 7));
            p.drawPath(path);
            break;
        }
        case BubbleGlyph::Play: {
            QPainterPath path;
            path.moveTo(g.at(7, 4));
            path.lineTo(g.at(20, 12));
            path.lineTo(g.at(7, 20));
            path.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPath(path);
            break;
        }
        case BubbleGlyph::Download: {
            p.drawLine(g.at(12, 3), g.at(12, 15));
            QPainterPath head;
            head.moveTo(g.at(7, 10));
            head.lineTo(g.at(12, 15));
            head.lineTo(g.at(17, 10));
            p.drawPath(head);
            p.drawLine(g.at(4, 20), g.at(20, 20));
            break;
        }
        case BubbleGlyph::Retry: {
            // Qt angles run counter-clockwise from 3 o'clock: 300 degrees from 60 end at 0,
            // leaving the top-right gap where the arrowhead sits, near the arc's start point (16,
            // 5.07).
            p.drawArc(g.rect(4, 4, 16, 16), 60 * 16, 300 * 16);
            QPainterPath head;
            head.moveTo(g.at(14, 2));
            head.lineTo(g.at(16.5, 5.2));
            head.lineTo(g.at(13, 7.5));
            p.drawPath(head);
            break;
        }
        case BubbleGlyph::Poll: {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            // Three filled bars of heights 9, 17 and 12 units, all ending at y = 21.
            p.drawRoundedRect(g.rect(4, 12, 4, 9), g.s, g.s);
            p.drawRoundedRect(g.rect(10, 4, 4, 17), g.s, g.s);
            p.drawRoundedRect(g.rect(16, 9, 4, 12), g.s, g.s);
            break;
        }
        case BubbleGlyph::Fingerprint: {
            p.setPen(strokePen(c, g, 1.6));
            // Four arcs around (12, 13) with radii 3, 5.6, 8.2 and 10.8; each starts 8 degrees
            // further round and spans 10 degrees less, from 20/140 up to 44/110.
            for (int i = 0; i < 4; ++i) {
                const qreal r = 3 + i * 2.6;
                // At the largest radius, 10.8, the square runs from 1.2 to 22.8, still inside the
                // grid.
                p.drawArc(g.rect(12 - r, 13 - r, 2 * r, 2 * r), (20 + i * 8) * 16, (140 - i * 10) * 16);
            }
            // The centre stroke, from the middle of the arcs downward.
            p.drawLine(g.at(12, 12), g.at(12, 20));
            break;
        }
        case BubbleGlyph::Lock: {
            p.drawRoundedRect(g.rect(5, 10, 14, 11), 2 * g.s, 2 * g.s);
            QPainterPath shackle;
            shackle.moveTo(g.at(8, 10));
            shackle.lineTo(g.at(8, 7));
            shackle.cubicTo(g.at(8, 2), g.at(16, 2), g.at(16, 7));
            shackle.lineTo(g.at(16, 10));
            p.drawPath(shackle);
            break;
        }
        // The shield is filled with `c`, then a tick is stroked on top of it.
        case BubbleGlyph::Shield: {
            QPainterPath shield;
            shield.moveTo(g.at(12, 2));
            shield.lineTo(g.at(20, 5));
            shield.lineTo(g.at(20, 11));
            shield.cubicTo(g.at(20, 16), g.at(16, 20), g.at(12, 22));
            shield.cubicTo(g.at(8, 20), g.at(4, 16), g.at(4, 11));
            shield.lineTo(g.at(4, 5));
            shield.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPath(shield);
            QPainterPath tick;
            tick.moveTo(g.at(8, 12));
            tick.lineTo(g.at(11, 15));
            tick.lineTo(g.at(16, 9));
            // White whatever `c` is, so the tick stands out against the fill.
            QPen white = strokePen(Qt::white, g, 2);
            p.setPen(white);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
            break;
        }
        case BubbleGlyph::Copy: {
            p.drawRoundedRect(g.rect(8, 8, 13, 13), 2 * g.s, 2 * g.s);
            // Only the visible edges of the sheet behind the front square, as an open path.
            QPainterPath back;
            back.moveTo(g.at(16, 5));
            back.lineTo(g.at(16, 3));
            back.lineTo(g.at(3, 3));
            back.lineTo(g.at(3, 16));
            back.lineTo(g.at(5, 16));
            p.drawPath(back);
            break;
        }
        case BubbleGlyph::Block: {
            p.drawEllipse(g.rect(3, 3, 18, 18));
            // A diagonal from bottom left to top right across the 18-unit circle.
            p.drawLine(g.at(6.5, 17.5), g.at(17.5, 6.5));
            break;
        }
        case BubbleGlyph::CheckCircle: {
            p.drawEllipse(g.rect(3, 3, 18, 18));
            QPainterPath tick;
            tick.moveTo(g.at(8, 12));
            tick.lineTo(g.at(11, 15));
            tick.lineTo(g.at(16, 9));
            p.drawPath(tick);
            break;
        }
        case BubbleGlyph::ErrorOutline: {
            p.drawEllipse(g.rect(3, 3, 18, 18));
            p.drawLine(g.at(12, 7.5), g.at(12, 13));
            // With the round cap, the point shows as a dot as wide as the 2-unit pen.
            p.drawPoint(g.at(12, 16.5));
            break;
        }
    }
    p.restore();
}

void fileIcon(QPainter& p, BubbleRules::FileIcon icon, const QRectF& box, const QColor& c) {
    using BubbleRules::FileIcon;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const Grid g(box);
    // The page outline is drawn at 1.8 units; the marks below use 1.6.
    page(p, g, c);
    p.setPen(strokePen(c, g, 1.6));
    p.setBrush(Qt::NoBrush);
    // A mark inside the page tells the kinds apart.
    switch (icon) {
        case FileIcon::Picture: {
            QPainterPath hill;
            hill.moveTo(g.at(8, 19));
            hill.lineTo(g.at(11, 14));
            hill.lineTo(g.at(13, 17));
            hill.lineTo(g.at(15, 15));
            hill.lineTo(g.at(17, 19));
            p.drawPath(hill);
            p.drawEllipse(g.rect(9, 9, 2.5, 2.5));
            break;
        }
        case FileIcon::Video: {
            QPainterPath tri;
            tri.moveTo(g.at(10, 11));
            tri.lineTo(g.at(16, 14.5));
            tri.lineTo(g.at(10, 18));
            tri.closeSubpath();
            // The brush is set while the pen stays on, so the triangle's fill and outline have the
            // same colour.
            p.setBrush(c);
            p.drawPath(tri);
            break;
        }
        case FileIcon::Audio:
            // A note: stem, head and a short flag at the top.
            p.drawLine(g.at(14, 10), g.at(14, 17));
            p.drawEllipse(g.rect(9.5, 15.5, 4, 3.5));
            p.drawLine(g.at(14, 10), g.at(17, 11));
            break;
        case FileIcon::Pdf:
        case FileIcon::Document:
        case FileIcon::Text:
        case FileIcon::Book:
            for (int i = 0; i < 3; ++i) {
                p.drawLine(g.at(9, 11 + i * 3.5),
                           g.at(icon == FileIcon::Pdf && i == 2 ? 13 : 16, 11 + i * 3.5));
            }
            if (icon == FileIcon::Book) {
                // Book adds a spine near the page's left edge.
                p.drawLine(g.at(8, 4), g.at(8, 21));
            }
            break;
        case FileIcon::Spreadsheet:
            // A small table: an outer frame cut into four cells by one vertical and one horizontal
            // line.
            p.drawRect(g.rect(8.5, 10, 8, 9));
            p.drawLine(g.at(12.5, 10), g.at(12.5, 19));
            p.drawLine(g.at(8.5, 14.5), g.at(16.5, 14.5));
            break;
        case FileIcon::Slides:
            // A screen on a stand.
            p.drawRect(g.rect(8.5, 10, 8, 6));
            p.drawLine(g.at(12.5, 16), g.at(12.5, 19));
            break;
        case FileIcon::Archive:
            // Zipper teeth at y 5, 8, 11 and 14, then a pull box from 16 to 20.
            for (int i = 0; i < 4; ++i) {
                p.drawLine(g.at(11.5, 5 + i * 3), g.at(13.5, 5 + i * 3));
            }
            p.drawRoundedRect(g.rect(10.5, 16, 4, 4), g.s, g.s);
            break;
        case FileIcon::Code:
            // A pair of angle brackets.
            p.drawLine(g.at(10.5, 12), g.at(8.5, 14.5));
            p.drawLine(g.at(8.5, 14.5), g.at(10.5, 17));
            p.drawLine(g.at(14.5, 12), g.at(16.5, 14.5));
            p.drawLine(g.at(16.5, 14.5), g.at(14.5, 17));
            break;
        case FileIcon::Android:
        case FileIcon::PhoneApp:
            // Both kinds share a phone outline with a button dot.
            p.drawRoundedRect(g.rect(9.5, 9, 6, 10), g.s, g.s);
            p.drawPoint(g.at(12.5, 17));
            break;
        case FileIcon::Generic:
            // The page alone.
            break;
    }
    p.restore();
}

}  // namespace BubblePaint
