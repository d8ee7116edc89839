/*
 * Paints a fixed set of stroked line icons, each drawn on a 24-unit grid that is scaled into any
 * box in any colour. ContactsIconView and ContactsIconButton both call ContactsIcons::paint, so
 * every icon looks the same wherever it appears. Neither widget stores a colour: each keeps a
 * ColorPick function and calls it with the current theme tokens on every paint, so a theme change
 * shows on the next repaint. The view is a fixed-size square that lets mouse events through. The
 * button is tab-focusable, draws a faint hover disc and a focus ring, and switches to the theme's
 * disabled colour when it is disabled.
 */
#include "widgets/contacts/contacts_icons.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/theme.h"
#include "ui/focus_ring.h"

namespace ContactsIcons {

void paint(QPainter& p, ContactsIcon icon, const QRectF& box, const QColor& color) {
    // The translate, scale, pen and brush set below are undone by the restore at the end, so the
    // caller's painter comes back unchanged.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The icon is fitted to the shorter side and centred, so it is never stretched. For example, a
    // 40×24 box gives s = 24, an origin at (centre.x − 12, centre.y − 12) and a scale of 1.
    const qreal s = std::min(box.width(), box.height());
    // Drawn on a 24-unit grid.
    p.translate(box.center().x() - s / 2, box.center().y() - s / 2);
    p.scale(s / 24.0, s / 24.0);
    // The 2-unit stroke is scaled along with the grid, so a 48-px box draws 4-px lines. The round
    // caps and joins soften the ends of the polylines.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // fillRect ignores the pen, so the small solid squares come out at exactly the size given,
    // with no stroke around them.
    const auto fillRect = [&p, &color](qreal x, qreal y, qreal w, qreal h) {
        p.fillRect(QRectF(x, y, w, h), color);
    };
    switch (icon) {
        case ContactsIcon::Qr:
            // Three finder squares sit at the top-left, top-right and bottom-left corners. Each is
            // a 6-unit outline with a filled 2-unit centre; for c = (14,3), the outline spans x
            // 14.5–20.5 and the fill spans x 16.5–18.5, so both share the centre 17.5.
            for (const QPointF c : {QPointF(3, 3), QPointF(14, 3), QPointF(3, 14)}) {
                p.drawRect(QRectF(c.x() + 0.5, c.y() + 0.5, 6, 6));
                fillRect(c.x() + 2.5, c.y() + 2.5, 2, 2);
            }
            // A few filled blocks in the lower-right quadrant, where there is no finder square.
            fillRect(14, 14, 3, 3);
            fillRect(18, 18, 3, 3);
            fillRect(18, 14, 3, 2);
            fillRect(14, 19, 2, 2);
            break;
        case ContactsIcon::Scan:
            // Four corner brackets, each 5 units long on each side, frame a horizontal scan line
            // across the middle.
            p.drawPolyline(QPolygonF({{3, 8}, {3, 3}, {8, 3}}));
            p.drawPolyline(QPolygonF({{16, 3}, {21, 3}, {21, 8}}));
            p.drawPolyline(QPolygonF({{21, 16}, {21, 21}, {16, 21}}));
            p.drawPolyline(QPolygonF({{8, 21}, {3, 21}, {3, 16}}));
            p.drawLine(QPointF(6, 12), QPointF(18, 12));
            break;
        case ContactsIcon::Block:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            // The diagonal runs from 12 − 9/√2 ≈ 5.6 to 12 + 9/√2 ≈ 18.4, so its ends land on the
            // radius-9 circle.
            p.drawLine(QPointF(5.6, 5.6), QPointF(18.4, 18.4));
            break;
        case ContactsIcon::Chevron:
            p.drawPolyline(QPolygonF({{9, 5}, {16, 12}, {9, 19}}));
            break;
        case ContactsIcon::Copy:
            p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
            p.drawPolyline(QPolygonF({{5, 16}, {4, 16}, {4, 3}, {15, 3}, {15, 4}}));
            break;
        case ContactsIcon::Key:
            p.drawEllipse(QPointF(7.5, 12), 4, 4);
            p.drawPolyline(QPolygonF({{11.5, 12}, {21, 12}, {21, 16}}));
            p.drawLine(QPointF(17, 12), QPointF(17, 15));
            break;
        case ContactsIcon::Photo:
            p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
            p.drawPolyline(QPolygonF({{3, 17}, {9, 11}, {14, 16}, {17, 13}, {21, 17}}));
            p.drawEllipse(QPointF(16, 8.5), 1.5, 1.5);
            break;
        case ContactsIcon::Flash:
            p.drawPolygon(QPolygonF({{13, 2}, {5, 14}, {11, 14}, {10, 22}, {19, 9}, {13, 9}}));
            break;
        case ContactsIcon::Share:
            p.drawEllipse(QPointF(18, 5), 2.5, 2.5);
            p.drawEllipse(QPointF(6, 12), 2.5, 2.5);
            p.drawEllipse(QPointF(18, 19), 2.5, 2.5);
            p.drawLine(QPointF(8.2, 10.8), QPointF(15.8, 6.2));
            p.drawLine(QPointF(8.2, 13.2), QPointF(15.8, 17.8));
            break;
        case ContactsIcon::Refresh: {
            QPainterPath arc;
            // Without arcMoveTo, arcTo would first draw a straight line from the empty path's
            // (0,0) to the start of the arc.
            arc.arcMoveTo(QRectF(4, 4, 16, 16), 60);
            // QPainterPath angles are in degrees, counter-clockwise. The arc starts at 60° and
            // sweeps 300°, which leaves a 60° gap. The arrowhead below sits near the 60° point,
            // about (16, 5.1) on the radius-8 circle.
            arc.arcTo(QRectF(4, 4, 16, 16), 60, 300);
            p.drawPath(arc);
            p.drawPolyline(QPolygonF({{16, 2.5}, {16.2, 6.5}, {12.5, 7.5}}));
            break;
        }
        case ContactsIcon::CheckCircle:
            // The disc is filled in the icon colour with no outline. The tick is then drawn in
            // white regardless of the theme, so it shows against any icon colour.
            p.setBrush(color);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(12, 12), 10, 10);
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({{7, 12.5}, {10.5, 16}, {17, 9}}));
            break;
        case ContactsIcon::RadioEmpty:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            break;
        case ContactsIcon::More:
            // The pen is switched off so each dot is exactly radius 2 and not widened by the
            // stroke.
            p.setBrush(color);
            p.setPen(Qt::NoPen);
            for (const qreal y : {5.0, 12.0, 19.0}) {
                p.drawEllipse(QPointF(12, y), 2, 2);
            }
            break;
        case ContactsIcon::AddCircle:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
            p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
            break;
        case ContactsIcon::Groups:
            p.drawEllipse(QPointF(9, 8), 3, 3);
            p.drawEllipse(QPointF(16.5, 9), 2.5, 2.5);
            // drawArc takes angles in 1/16 of a degree, so 0 to 180*16 is the upper half-ellipse,
            // which draws the shoulders.
            p.drawArc(QRectF(3, 13, 12, 10), 0, 180 * 16);
            p.drawArc(QRectF(13, 14, 8, 8), 0, 180 * 16);
            break;
        case ContactsIcon::Pending:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawPolyline(QPolygonF({{12, 7}, {12, 12}, {15.5, 14}}));
            break;
        case ContactsIcon::Verified:
            p.drawPolygon(QPolygonF({{12, 2}, {20, 5}, {20, 11}, {12, 22}, {4, 11}, {4, 5}}));
            p.drawPolyline(QPolygonF({{8, 11.5}, {11, 14.5}, {16, 9}}));
            break;
        case ContactsIcon::Send:
            p.drawPolygon(QPolygonF({{3, 4}, {21, 12}, {3, 20}, {6, 12}}));
            p.drawLine(QPointF(6, 12), QPointF(13, 12));
            break;
        case ContactsIcon::Camera:
            p.drawRoundedRect(QRectF(2.5, 7, 19, 13), 2, 2);
            p.drawPolyline(QPolygonF({{8, 7}, {9.5, 4}, {14.5, 4}, {16, 7}}));
            p.drawEllipse(QPointF(12, 13.5), 3.5, 3.5);
            break;
        case ContactsIcon::RemovePerson:
            p.drawEllipse(QPointF(9, 8), 4, 4);
            // Only the upper half of this 12-unit-high rect is drawn, so the shoulders reach from
            // y 14 down to y 20 and stay on the grid.
            p.drawArc(QRectF(2, 14, 14, 12), 0, 180 * 16);
            p.drawLine(QPointF(16, 10), QPointF(22, 10));
            break;
        case ContactsIcon::PersonAdd:
            p.drawEllipse(QPointF(9, 8), 4, 4);
            p.drawArc(QRectF(2, 14, 14, 12), 0, 180 * 16);
            p.drawLine(QPointF(16, 10), QPointF(22, 10));
            // This is RemovePerson's minus bar plus a vertical bar, which together make a plus.
            p.drawLine(QPointF(19, 7), QPointF(19, 13));
            break;
    }
    p.restore();
}

}  // namespace ContactsIcons

ContactsIconView::ContactsIconView(ContactsIcon icon, int size, ColorPick color, QWidget* parent)
    : QWidget(parent), _icon(icon), _color(std::move(color)) {
    setFixedSize(size, size);
    // The view only shows an icon, so clicks and hovers pass through it to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ContactsIconView::setIcon(ContactsIcon icon) {
    _icon = icon;
    // update only schedules a repaint, so the new icon appears on the next paint.
    update();
}

void ContactsIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The colour is looked up from the current theme each time the view is painted.
    ContactsIcons::paint(p, _icon, rect(), _color(Theme::of(this)));
}

ContactsIconButton::ContactsIconButton(ContactsIcon icon, int iconSize, QWidget* parent)
    : QAbstractButton(parent),
      _icon(icon),
      _iconSize(iconSize),
      _color([](const ThemeTokens& t) { return t.iconButton.color; }) {
    setCursor(Qt::PointingHandCursor);
    // The button takes focus from Tab only, not from clicks.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this);
}

void ContactsIconButton::setColorPick(ContactsIconView::ColorPick pick) {
    _color = std::move(pick);
    update();
}

void ContactsIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeTokens& t = Theme::of(this);
    // The hover disc is 6% of onSurface. drawEllipse(rect()) fills the whole widget, which is a
    // circle when the button is square, as sizeHint makes it.
    if (underMouse() && isEnabled()) {
        QColor hover = t.onSurface;
        hover.setAlphaF(0.06f);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawEllipse(rect());
    }
    // The icon is centred at _iconSize. With the default sizeHint of 38×38 and an icon size of 22,
    // the box is at (8,8).
    const QRectF box((width() - _iconSize) / 2.0, (height() - _iconSize) / 2.0, _iconSize, _iconSize);
    ContactsIcons::paint(p, _icon, box, isEnabled() ? _color(t) : t.iconButton.disabled);
    // The focus ring is painted last, with a radius of half the shorter side, so it sits on top of
    // both the hover disc and the icon.
    FocusRing::paint(p, this, std::min(width(), height()) / 2.0);
}
