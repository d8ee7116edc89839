/*
 * Draws each settings glyph as antialiased strokes in a square whose side is the box's shorter
 * edge, centred in the box. All coordinates are fractions of that square. The helpers at, rect,
 * line and poly map fractions to points. fill switches the brush to the glyph colour for the
 * shapes drawn after it within the same case. SettingsGlyphView is a fixed-size widget that paints
 * one glyph in one colour and lets mouse events pass to whatever lies beneath it.
 */
#include "widgets/settings/settings_glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

void paintGlyph(QPainter& p, SettingsGlyph glyph, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    // The stroke is s/12 with a floor of 1.2: 24 px gives 2, and 12 px gives 1.2 instead of 1.
    const qreal w = std::max<qreal>(1.2, s / 12);
    p.setPen(QPen(color, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF b(c.x() - s / 2, c.y() - s / 2, s, s);
    auto at = [&](qreal x, qreal y) { return QPointF(b.left() + x * s, b.top() + y * s); };
    // rect takes two corners, not a corner and a size: rect(0.1, 0.1, 0.4, 0.4) is a square 0.3 s
    // wide.
    auto rect = [&](qreal x0, qreal y0, qreal x1, qreal y1) { return QRectF(at(x0, y0), at(x1, y1)); };
    auto line = [&](qreal x0, qreal y0, qreal x1, qreal y1) { p.drawLine(at(x0, y0), at(x1, y1)); };
    // poly draws an open polyline. Closed outlines below use a QPainterPath ended with
    // closeSubpath.
    auto poly = [&](std::initializer_list<std::pair<qreal, qreal>> pts) {
        QList<QPointF> list;
        for (const auto& [x, y] : pts) {
            list.append(at(x, y));
        }
        p.drawPolyline(list);
    };
    // fill changes only the brush. The pen stays set, so filled shapes keep their outline, and the
    // brush holds until the restore at the end.
    auto fill = [&] { p.setBrush(color); };
    switch (glyph) {
        case SettingsGlyph::QrCode:
            // Outlined 0.3 squares in three corners, then two small filled squares in the
            // bottom-right corner.
            for (const auto& [x, y] : {std::pair{0.1, 0.1}, {0.6, 0.1}, {0.1, 0.6}}) {
                p.drawRect(rect(x, y, x + 0.3, y + 0.3));
            }
            fill();
            p.drawRect(rect(0.62, 0.62, 0.72, 0.72));
            p.drawRect(rect(0.8, 0.8, 0.9, 0.9));
            break;
        case SettingsGlyph::Palette:
            p.drawEllipse(rect(0.1, 0.1, 0.9, 0.9));
            fill();
            // Three filled dots of radius 0.05 s inside the ring.
            for (const auto& [x, y] : {std::pair{0.35, 0.32}, {0.62, 0.3}, {0.3, 0.56}}) {
                p.drawEllipse(at(x, y), s * 0.05, s * 0.05);
            }
            break;
        case SettingsGlyph::Bell: {
            QPainterPath bell;
            bell.moveTo(at(0.2, 0.72));
            bell.lineTo(at(0.26, 0.62));
            bell.lineTo(at(0.26, 0.42));
            // Qt angles grow counterclockwise, so starting at 180° with a sweep of -180° runs
            // clockwise over the top. This draws the dome from the left side to the right.
            bell.arcTo(rect(0.26, 0.16, 0.74, 0.64), 180, -180);
            bell.lineTo(at(0.74, 0.62));
            bell.lineTo(at(0.8, 0.72));
            bell.closeSubpath();
            p.drawPath(bell);
            line(0.42, 0.84, 0.58, 0.84);
            break;
        }
        case SettingsGlyph::Globe:
            p.drawEllipse(rect(0.1, 0.1, 0.9, 0.9));
            p.drawEllipse(rect(0.32, 0.1, 0.68, 0.9));
            line(0.1, 0.5, 0.9, 0.5);
            break;
        case SettingsGlyph::Info:
        case SettingsGlyph::Help:
            p.drawEllipse(rect(0.1, 0.1, 0.9, 0.9));
            // Info and Help share the ring. Info adds a vertical stroke under a dot; Help adds a
            // hooked arc with a dot below it.
            if (glyph == SettingsGlyph::Info) {
                line(0.5, 0.45, 0.5, 0.72);
                fill();
                p.drawEllipse(at(0.5, 0.31), s * 0.03, s * 0.03);
            } else {
                QPainterPath q;
                // arcMoveTo starts the path at 160° on the arc's ellipse without drawing anything.
                // The -230° sweep then curls clockwise over the top and round the right side to
                // -70°, and the stem runs from there to (0.5, 0.6).
                q.arcMoveTo(rect(0.37, 0.24, 0.63, 0.5), 160);
                q.arcTo(rect(0.37, 0.24, 0.63, 0.5), 160, -230);
                q.lineTo(at(0.5, 0.6));
                p.drawPath(q);
                fill();
                p.drawEllipse(at(0.5, 0.74), s * 0.03, s * 0.03);
            }
            break;
        case SettingsGlyph::Update:
        case SettingsGlyph::UpdateFilled:
            // The filled variant paints a solid disc and switches the pen to white for the arrow;
            // the outline variant draws an open ring.
            if (glyph == SettingsGlyph::UpdateFilled) {
                fill();
                p.drawEllipse(rect(0.1, 0.1, 0.9, 0.9));
                p.setPen(QPen(Qt::white, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            } else {
                // drawArc counts in sixteenths of a degree. A 300° sweep from 120° ends at 420°,
                // which is 60°, leaving a 60° gap centred on the top.
                p.drawArc(rect(0.12, 0.12, 0.88, 0.88), 120 * 16, 300 * 16);
            }
            // Both variants then draw a downward arrow through the centre.
            line(0.5, 0.28, 0.5, 0.66);
            poly({{0.36, 0.52}, {0.5, 0.66}, {0.64, 0.52}});
            break;
        case SettingsGlyph::Sun:
            p.drawEllipse(c, s * 0.18, s * 0.18);
            // Eight rays at 45° steps, from 0.3 s to 0.42 s from the centre, stay clear of the
            // 0.18 s disc.
            for (int i = 0; i < 8; ++i) {
                const qreal a = i * M_PI / 4;
                p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * s * 0.3,
                           c + QPointF(std::cos(a), std::sin(a)) * s * 0.42);
            }
            break;
        case SettingsGlyph::Moon: {
            QPainterPath moon;
            moon.addEllipse(rect(0.14, 0.14, 0.86, 0.86));
            QPainterPath bite;
            // Subtracting this offset circle, which reaches past the top-right edge, from the disc
            // leaves a crescent.
            bite.addEllipse(rect(0.36, 0.02, 1.0, 0.66));
            p.drawPath(moon.subtracted(bite));
            break;
        }
        case SettingsGlyph::AutoBrightness:
            p.drawEllipse(rect(0.14, 0.14, 0.86, 0.86));
            fill();
            // drawPie from 90° with a 180° counterclockwise sweep fills the left half of the ring.
            p.drawPie(rect(0.14, 0.14, 0.86, 0.86), 90 * 16, 180 * 16);
            break;
        case SettingsGlyph::Link:
            p.drawRoundedRect(rect(0.06, 0.36, 0.52, 0.64), s * 0.14, s * 0.14);
            p.drawRoundedRect(rect(0.48, 0.36, 0.94, 0.64), s * 0.14, s * 0.14);
            break;
        case SettingsGlyph::Columns:
            p.drawRoundedRect(rect(0.08, 0.16, 0.92, 0.84), s * 0.06, s * 0.06);
            line(0.36, 0.16, 0.36, 0.84);
            line(0.64, 0.16, 0.64, 0.84);
            break;
        case SettingsGlyph::Speaker: {
            QPainterPath cone;
            cone.moveTo(at(0.12, 0.38));
            cone.lineTo(at(0.3, 0.38));
            cone.lineTo(at(0.5, 0.18));
            cone.lineTo(at(0.5, 0.82));
            cone.lineTo(at(0.3, 0.62));
            cone.lineTo(at(0.12, 0.62));
            cone.closeSubpath();
            p.drawPath(cone);
            // Two arcs, each 100° wide and centred on 0° (the right side), spread out from the
            // cone at two radii.
            p.drawArc(rect(0.42, 0.3, 0.72, 0.7), -50 * 16, 100 * 16);
            p.drawArc(rect(0.42, 0.16, 0.88, 0.84), -50 * 16, 100 * 16);
            break;
        }
        case SettingsGlyph::Vibration:
            p.drawRoundedRect(rect(0.32, 0.12, 0.68, 0.88), s * 0.06, s * 0.06);
            // Pairs of short strokes at two distances either side of the body.
            line(0.18, 0.34, 0.18, 0.66);
            line(0.82, 0.34, 0.82, 0.66);
            line(0.06, 0.42, 0.06, 0.58);
            line(0.94, 0.42, 0.94, 0.58);
            break;
        case SettingsGlyph::Eye:
        case SettingsGlyph::EyeOff: {
            QPainterPath eye;
            eye.moveTo(at(0.06, 0.5));
            // Two quadratic curves through (0.06, 0.5) and (0.94, 0.5) bend above and below to
            // form an almond shape; the pupil is a circle at the centre.
            eye.quadTo(at(0.5, 0.08), at(0.94, 0.5));
            eye.quadTo(at(0.5, 0.92), at(0.06, 0.5));
            p.drawPath(eye);
            p.drawEllipse(c, s * 0.12, s * 0.12);
            if (glyph == SettingsGlyph::EyeOff) {
                // The slash is drawn only for EyeOff.
                line(0.14, 0.14, 0.86, 0.86);
            }
            break;
        }
        case SettingsGlyph::Phone:
            p.drawRoundedRect(rect(0.28, 0.06, 0.72, 0.94), s * 0.08, s * 0.08);
            line(0.44, 0.84, 0.56, 0.84);
            break;
        case SettingsGlyph::Ringing: {
            QPainterPath handset;
            handset.moveTo(at(0.2, 0.22));
            // A closed outline of curves and straight segments forms the handset; a quarter arc at
            // the top right is added after it.
            handset.cubicTo(at(0.16, 0.56), at(0.44, 0.84), at(0.78, 0.8));
            handset.lineTo(at(0.8, 0.64));
            handset.lineTo(at(0.62, 0.58));
            handset.lineTo(at(0.54, 0.66));
            handset.cubicTo(at(0.44, 0.6), at(0.4, 0.56), at(0.34, 0.46));
            handset.lineTo(at(0.42, 0.38));
            handset.lineTo(at(0.36, 0.2));
            handset.closeSubpath();
            p.drawPath(handset);
            p.drawArc(rect(0.5, 0.1, 0.9, 0.5), 0, 90 * 16);
            break;
        }
        case SettingsGlyph::Person:
        case SettingsGlyph::NoAccount:
            p.drawEllipse(at(0.5, 0.33), s * 0.16, s * 0.16);
            // The arc from 0° to 180° is the upper half of an ellipse whose centre lies at 0.84,
            // so the shoulders end inside the square even though the rect reaches 1.1.
            p.drawArc(rect(0.18, 0.58, 0.82, 1.1), 0, 180 * 16);
            if (glyph == SettingsGlyph::NoAccount) {
                // NoAccount adds a diagonal slash across the person.
                line(0.12, 0.12, 0.88, 0.88);
            }
            break;
        case SettingsGlyph::Group:
            p.drawEllipse(at(0.36, 0.36), s * 0.13, s * 0.13);
            p.drawArc(rect(0.1, 0.6, 0.62, 1.04), 0, 180 * 16);
            p.drawEllipse(at(0.68, 0.32), s * 0.1, s * 0.1);
            // The second figure is smaller, higher and further right, and its shoulder arc stops
            // at 150°.
            p.drawArc(rect(0.56, 0.52, 0.94, 0.9), 0, 150 * 16);
            break;
        case SettingsGlyph::Mail:
            p.drawRoundedRect(rect(0.08, 0.2, 0.92, 0.8), s * 0.06, s * 0.06);
            poly({{0.1, 0.24}, {0.5, 0.54}, {0.9, 0.24}});
            break;
        case SettingsGlyph::Document:
            // A single polyline traces the page outline, then returns along the folded corner.
            poly({{0.62, 0.08},
                  {0.2, 0.08},
                  {0.2, 0.92},
                  {0.8, 0.92},
                  {0.8, 0.26},
                  {0.62, 0.08},
                  {0.62, 0.26},
                  {0.8, 0.26}});
            line(0.32, 0.5, 0.68, 0.5);
            line(0.32, 0.68, 0.68, 0.68);
            break;
        case SettingsGlyph::Privacy:
        case SettingsGlyph::Shield: {
            QPainterPath shield;
            shield.moveTo(at(0.5, 0.06));
            shield.lineTo(at(0.86, 0.2));
            shield.cubicTo(at(0.86, 0.6), at(0.7, 0.82), at(0.5, 0.94));
            shield.cubicTo(at(0.3, 0.82), at(0.14, 0.6), at(0.14, 0.2));
            shield.closeSubpath();
            p.drawPath(shield);
            // Privacy and Shield share the outline; only Privacy adds the tick.
            if (glyph == SettingsGlyph::Privacy) {
                poly({{0.34, 0.5}, {0.46, 0.62}, {0.68, 0.38}});
            }
            break;
        }
        case SettingsGlyph::Server:
            // Three stacked rounded bars, each with a short dash at its mid height, since y + 0.11
            // is the centre of a 0.22-tall bar.
            for (qreal y : {0.12, 0.4, 0.68}) {
                p.drawRoundedRect(rect(0.12, y, 0.88, y + 0.22), s * 0.04, s * 0.04);
                line(0.24, y + 0.11, 0.3, y + 0.11);
            }
            break;
        case SettingsGlyph::Storage:
            // Top ellipse, two sides, then the lower halves of two ellipses (a 180° sweep from
            // 180°) at the bottom and the middle.
            p.drawEllipse(rect(0.16, 0.08, 0.84, 0.3));
            line(0.16, 0.19, 0.16, 0.81);
            line(0.84, 0.19, 0.84, 0.81);
            p.drawArc(rect(0.16, 0.7, 0.84, 0.92), 180 * 16, 180 * 16);
            p.drawArc(rect(0.16, 0.39, 0.84, 0.61), 180 * 16, 180 * 16);
            break;
        case SettingsGlyph::PaperClip: {
            QPainterPath clip;
            clip.moveTo(at(0.62, 0.3));
            clip.lineTo(at(0.62, 0.7));
            // Starting at 0° with a -180° sweep turns clockwise through the bottom, making the
            // lower U-turn; the next arc turns over the top. The outline ends on the right side at
            // 0.72.
            clip.arcTo(rect(0.38, 0.58, 0.62, 0.82), 0, -180);
            clip.lineTo(at(0.38, 0.2));
            clip.arcTo(rect(0.38, 0.06, 0.74, 0.34), 180, -180);
            clip.lineTo(at(0.74, 0.72));
            p.drawPath(clip);
            break;
        }
        case SettingsGlyph::Send: {
            QPainterPath plane;
            plane.moveTo(at(0.1, 0.14));
            plane.lineTo(at(0.92, 0.5));
            plane.lineTo(at(0.1, 0.86));
            // The path returns to an inner point at (0.2, 0.5), which forms the notch; a line then
            // runs from there toward the tip.
            plane.lineTo(at(0.2, 0.5));
            plane.closeSubpath();
            p.drawPath(plane);
            line(0.2, 0.5, 0.56, 0.5);
            break;
        }
        case SettingsGlyph::DoubleCheck:
            poly({{0.04, 0.54}, {0.24, 0.74}, {0.62, 0.3}});
            // The second tick starts at the first tick's lower end and rises further right, so the
            // two strokes read side by side.
            poly({{0.4, 0.7}, {0.44, 0.74}, {0.9, 0.3}});
            break;
        case SettingsGlyph::Folder: {
            QPainterPath folder;
            folder.moveTo(at(0.08, 0.22));
            folder.lineTo(at(0.4, 0.22));
            folder.lineTo(at(0.5, 0.32));
            folder.lineTo(at(0.92, 0.32));
            folder.lineTo(at(0.92, 0.82));
            folder.lineTo(at(0.08, 0.82));
            folder.closeSubpath();
            p.drawPath(folder);
            break;
        }
        case SettingsGlyph::Compress:
            line(0.1, 0.5, 0.9, 0.5);
            poly({{0.36, 0.14}, {0.5, 0.3}, {0.64, 0.14}});
            poly({{0.36, 0.86}, {0.5, 0.7}, {0.64, 0.86}});
            line(0.5, 0.04, 0.5, 0.3);
            line(0.5, 0.7, 0.5, 0.96);
            break;
        case SettingsGlyph::Browser:
            p.drawRoundedRect(rect(0.08, 0.14, 0.92, 0.86), s * 0.06, s * 0.06);
            line(0.08, 0.34, 0.92, 0.34);
            break;
        case SettingsGlyph::Copy:
            p.drawRoundedRect(rect(0.32, 0.32, 0.88, 0.9), s * 0.06, s * 0.06);
            // The back sheet is an open polyline that stops where it meets the front sheet.
            poly({{0.68, 0.2}, {0.68, 0.12}, {0.12, 0.12}, {0.12, 0.7}, {0.2, 0.7}});
            break;
        case SettingsGlyph::Key:
            p.drawEllipse(at(0.3, 0.5), s * 0.16, s * 0.16);
            line(0.46, 0.5, 0.9, 0.5);
            line(0.76, 0.5, 0.76, 0.64);
            line(0.88, 0.5, 0.88, 0.62);
            break;
        case SettingsGlyph::Lock: {
            p.drawRoundedRect(rect(0.2, 0.45, 0.8, 0.9), s * 0.08, s * 0.08);
            QPainterPath shackle;
            shackle.moveTo(at(0.32, 0.45));
            shackle.lineTo(at(0.32, 0.3));
            // The shackle rises from the body and arcs over the top, using the same clockwise 180°
            // arc as the dome and the clip.
            shackle.arcTo(rect(0.32, 0.1, 0.68, 0.46), 180, -180);
            shackle.lineTo(at(0.68, 0.45));
            p.drawPath(shackle);
            break;
        }
        case SettingsGlyph::Check:
            poly({{0.18, 0.52}, {0.42, 0.74}, {0.84, 0.28}});
            break;
        case SettingsGlyph::CheckCircle:
            fill();
            p.drawEllipse(rect(0.06, 0.06, 0.94, 0.94));
            // The white tick is 1.2 times the normal stroke width.
            p.setPen(QPen(Qt::white, w * 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            poly({{0.28, 0.52}, {0.44, 0.68}, {0.74, 0.36}});
            break;
        case SettingsGlyph::Circle:
            p.drawEllipse(rect(0.08, 0.08, 0.92, 0.92));
            break;
        case SettingsGlyph::OpenInNew:
            poly({{0.44, 0.14}, {0.14, 0.14}, {0.14, 0.86}, {0.86, 0.86}, {0.86, 0.56}});
            line(0.48, 0.52, 0.86, 0.14);
            poly({{0.6, 0.14}, {0.86, 0.14}, {0.86, 0.4}});
            break;
        case SettingsGlyph::ExpandMore:
            // ExpandMore and Chevron are the same open V pointing down and right.
            poly({{0.24, 0.38}, {0.5, 0.64}, {0.76, 0.38}});
            break;
        case SettingsGlyph::Chevron:
            poly({{0.38, 0.22}, {0.66, 0.5}, {0.38, 0.78}});
            break;
    }
    p.restore();
}

SettingsGlyphView::SettingsGlyphView(SettingsGlyph glyph, int size, QColor color, QWidget* parent)
    : QWidget(parent), _glyph(glyph), _color(color) {
    // A square of fixed size, transparent to the mouse, so presses reach the widget underneath.
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsGlyphView::setGlyph(SettingsGlyph glyph, QColor color) {
    _glyph = glyph;
    _color = color;
    // Changes both the glyph and the colour, then schedules a repaint.
    update();
}

void SettingsGlyphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The widget is square, so the glyph fills the whole rect.
    paintGlyph(p, _glyph, QRectF(rect()), _color);
}
