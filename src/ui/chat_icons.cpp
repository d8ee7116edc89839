/*
 * Draws each ChatIcon as strokes and fills in a 24-unit grid, and provides a round button that
 * paints one icon. paint moves and scales the painter so grid coordinates fill the box it is
 * given. It draws with a round-capped 2-unit pen in the colour it is given, then restores the
 * painter. ChatIconButton centres an icon in its circle. It picks its colours from the theme on
 * every paint, through a foreground picker and an optional background picker.
 */
#include "ui/chat_icons.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/theme.h"
#include "ui/focus_ring.h"

void ChatIcons::paint(QPainter& p, ChatIcon icon, const QRectF& box, const QColor& color) {
    // save and restore hand the painter back with the caller's transform, pen, brush and hints.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // A 20 × 20 box makes each unit 0.833 pixels. The pen scales with the transform, so strokes
    // stay 2 units wide at any size.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
        case ChatIcon::Send: {
            // A filled arrow pointing right, whose tail is notched in to (13, 12); it has no
            // outline.
            QPainterPath path;
            path.moveTo(3, 20);
            path.lineTo(21, 12);
            path.lineTo(3, 4);
            path.lineTo(5, 11);
            path.lineTo(13, 12);
            path.lineTo(5, 13);
            path.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(path);
            break;
        }
        case ChatIcon::Mic:
            p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
            // Arc angles count sixteenths of a degree. Starting at 180° and sweeping half a turn
            // counter-clockwise draws the lower half, the cradle under the microphone.
            p.drawArc(QRectF(5.5, 6, 13, 11), 180 * 16, 180 * 16);
            p.drawLine(QPointF(12, 17), QPointF(12, 21));
            break;
        case ChatIcon::Smiley:
            p.drawEllipse(QRectF(3, 3, 18, 18));
            // From 200° a 140° sweep through the bottom, ending at 340°, draws the mouth.
            p.drawArc(QRectF(8, 9, 8, 7), 200 * 16, 140 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(9, 9.5), 1.2, 1.2);
            p.drawEllipse(QPointF(15, 9.5), 1.2, 1.2);
            break;
        case ChatIcon::Keyboard:
            p.drawRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
            // Four key dots, at x 6, 10, 14 and 18; the round cap makes each point a 2-unit dot.
            for (int x = 6; x <= 18; x += 4) {
                p.drawPoint(QPointF(x, 10));
            }
            p.drawLine(QPointF(8, 14.5), QPointF(16, 14.5));
            break;
        case ChatIcon::AddCircle:
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawLine(QPointF(12, 8), QPointF(12, 16));
            p.drawLine(QPointF(8, 12), QPointF(16, 12));
            break;
        case ChatIcon::Hourglass:
            p.drawLine(QPointF(6, 3), QPointF(18, 3));
            p.drawLine(QPointF(6, 21), QPointF(18, 21));
            p.drawLine(QPointF(7, 3), QPointF(17, 21));
            p.drawLine(QPointF(17, 3), QPointF(7, 21));
            break;
        case ChatIcon::MoreVert:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            // Three dots, at y 6, 12 and 18.
            for (int y = 6; y <= 18; y += 6) {
                p.drawEllipse(QPointF(12, y), 1.8, 1.8);
            }
            break;
        case ChatIcon::People:
            p.drawEllipse(QRectF(5, 5, 6, 6));
            // Arcs from 0° to 180° draw upper halves: the shoulders under each head.
            p.drawArc(QRectF(2, 13, 12, 10), 0, 180 * 16);
            p.drawEllipse(QRectF(14, 6, 5, 5));
            p.drawArc(QRectF(13, 14, 9, 8), 0, 180 * 16);
            break;
        case ChatIcon::Gear:
            p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
            // Eight teeth 45° apart, each a stroke from radius 6.5 to 9.5 about the centre; save
            // and restore undo each rotation.
            for (int i = 0; i < 8; ++i) {
                p.save();
                p.translate(12, 12);
                p.rotate(i * 45);
                p.drawLine(QPointF(0, -6.5), QPointF(0, -9.5));
                p.restore();
            }
            // The ring of radius 6.5 on which the teeth stand.
            p.drawEllipse(QRectF(5.5, 5.5, 13, 13));
            break;
        case ChatIcon::Timelapse:
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            // A negative span sweeps clockwise: a filled 120° wedge from twelve o'clock to four
            // o'clock.
            p.drawPie(QRectF(7, 7, 10, 10), 90 * 16, -120 * 16);
            break;
        case ChatIcon::ArrowDown:
            p.drawLine(QPointF(12, 4), QPointF(12, 19));
            p.drawLine(QPointF(6, 13), QPointF(12, 19));
            p.drawLine(QPointF(18, 13), QPointF(12, 19));
            break;
        case ChatIcon::Phone: {
            QPainterPath path;
            path.moveTo(6, 3);
            path.lineTo(9, 3);
            path.lineTo(10.5, 8);
            path.lineTo(8.5, 10);
            path.cubicTo(10, 13, 11, 14, 14, 15.5);
            path.lineTo(16, 13.5);
            path.lineTo(21, 15);
            path.lineTo(21, 18);
            path.cubicTo(21, 20, 19, 21, 17, 21);
            // The curved body of the handset runs back to the start at (6, 3), closing the
            // outline.
            path.cubicTo(10, 20, 4, 14, 3, 7);
            path.cubicTo(3, 5, 4, 3, 6, 3);
            p.drawPath(path);
            break;
        }
        case ChatIcon::Video:
            p.drawRoundedRect(QRectF(2.5, 6, 13, 12), 2, 2);
            // The brush is still empty here, so the lens is an outline.
            p.drawPolygon(
                QPolygonF({QPointF(15.5, 10.5), QPointF(21.5, 7), QPointF(21.5, 17), QPointF(15.5, 13.5)}));
            break;
        case ChatIcon::Info:
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
            // Info is a line with a dot above it; Error below turns this round, with the dot under
            // the line.
            p.drawPoint(QPointF(12, 7.5));
            break;
        case ChatIcon::Error:
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawLine(QPointF(12, 7), QPointF(12, 13));
            p.drawPoint(QPointF(12, 16.5));
            break;
        case ChatIcon::Warning:
            p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(22, 20.5), QPointF(2, 20.5)}));
            p.drawLine(QPointF(12, 9), QPointF(12, 14));
            p.drawPoint(QPointF(12, 17.5));
            break;
        case ChatIcon::ChatOutline: {
            QPainterPath path;
            path.addRoundedRect(QRectF(3, 3, 18, 14), 3, 3);
            p.drawPath(path);
            p.drawLine(QPointF(7, 17), QPointF(5, 21));
            p.drawLine(QPointF(5, 21), QPointF(11, 17));
            break;
        }
    }
    p.restore();
}

ChatIconButton::ChatIconButton(ChatIcon icon, int diameter, int iconSize, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _diameter(diameter), _iconSize(iconSize) {
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab, but a click leaves the keyboard where it is: pressing attach, emoji or send
    // beside the composer keeps the composer typing, as the toolkit's other icon buttons do.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this);
    // Only the foreground has a default, from the theme's icon button colour; there is no
    // background disc until setColors gives one.
    _fg = [](const ThemeTokens& t) { return t.iconButton.color; };
}

void ChatIconButton::setIcon(ChatIcon icon) {
    _icon = icon;
    update();
}

void ChatIconButton::setColors(ColorPick foreground, ColorPick background) {
    _fg = std::move(foreground);
    _bg = std::move(background);
    update();
}

void ChatIconButton::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // A disabled button draws everything, focus ring included, at 40% opacity.
        p.setOpacity(0.4);
    }
    // An empty picker tests false, so no disc is drawn.
    if (_bg) {
        p.setPen(Qt::NoPen);
        p.setBrush(_bg(t));
        p.drawEllipse(rect());
    }
    // The icon sits in the middle of the circle: a diameter of 40 with an icon of 24 gives an
    // offset of 8.
    const qreal off = (_diameter - _iconSize) / 2.0;
    ChatIcons::paint(p, _icon, QRectF(off, off, _iconSize, _iconSize), _fg(t));
    // The ring's radius follows the button's circle.
    FocusRing::paint(p, this, _diameter / 2.0);
}
