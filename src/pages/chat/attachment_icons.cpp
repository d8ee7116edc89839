/*
 * Draws the line icons of the attachment sheet, drop overlay and drawing board, and wraps them in
 * two widgets. AttachIcons::paint maps a 24-unit design grid onto any box and strokes the chosen
 * shape with round caps and joins. AttachIconView paints one icon at its full size in a colour it
 * asks the theme for on every paint. AttachIconButton centres a smaller icon in a round button and
 * picks its colour from the checked and enabled state. It also draws the focus ring last, on top
 * of the icon.
 */
#include "pages/chat/attachment_icons.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/theme.h"
#include "ui/focus_ring.h"

void AttachIcons::paint(QPainter& p, AttachIcon icon, const QRectF& box, const QColor& color) {
    // The painter's transform, pen and brush are changed below; save/restore hands the caller's
    // painter back unchanged, including the fill the Brush case sets.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // Each grid unit becomes box/24 pixels. A 48x48 box scales by 2, so the point (12, 12) lands
    // at 24 px. The pen is not cosmetic, so its width of 2 units is drawn 4 px wide.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
        case AttachIcon::Photos:
            p.drawRoundedRect(QRectF(6, 3, 15, 15), 2, 2);
            p.drawPolyline(QPolygonF({{3, 7}, {3, 21}, {17, 21}}));
            p.drawPolyline(QPolygonF({{8, 15}, {12, 10}, {15, 13}, {17, 11}, {19, 15}}));
            break;
        case AttachIcon::Video:
            p.drawRoundedRect(QRectF(2, 6, 14, 12), 2, 2);
            p.drawPolygon(QPolygonF({{16, 10}, {22, 7}, {22, 17}, {16, 14}}));
            break;
        case AttachIcon::File:
            p.drawPolygon(QPolygonF({{6, 2}, {14, 2}, {19, 7}, {19, 22}, {6, 22}}));
            p.drawPolyline(QPolygonF({{14, 2}, {14, 7}, {19, 7}}));
            p.drawLine(QPointF(9, 13), QPointF(16, 13));
            p.drawLine(QPointF(9, 17), QPointF(16, 17));
            break;
        case AttachIcon::Poll:
            p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
            p.drawLine(QPointF(8, 16), QPointF(8, 12));
            p.drawLine(QPointF(12, 16), QPointF(12, 8));
            p.drawLine(QPointF(16, 16), QPointF(16, 10));
            break;
        case AttachIcon::Contact:
            p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
            p.drawEllipse(QPointF(12, 10), 2.5, 2.5);
            // Qt measures arc angles in sixteenths of a degree, so 0 to 180*16 draws the upper
            // half of the ellipse: the shoulders under the head.
            p.drawArc(QRectF(7, 14, 10, 8), 0, 180 * 16);
            break;
        case AttachIcon::Brush:
            p.drawLine(QPointF(20, 4), QPointF(11, 13));
            // From here the head and tip of the brush are filled as well as outlined; only this
            // case sets a brush.
            p.setBrush(color);
            p.drawEllipse(QPointF(8, 16), 3.5, 3.5);
            p.drawPolygon(QPolygonF({{5, 17}, {3, 21}, {8, 20}}));
            break;
        case AttachIcon::Cancel:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawLine(QPointF(9, 9), QPointF(15, 15));
            p.drawLine(QPointF(15, 9), QPointF(9, 15));
            break;
        case AttachIcon::Upload:
            p.drawLine(QPointF(12, 16), QPointF(12, 4));
            p.drawPolyline(QPolygonF({{7, 9}, {12, 4}, {17, 9}}));
            p.drawPolyline(QPolygonF({{4, 15}, {4, 20}, {20, 20}, {20, 15}}));
            break;
        case AttachIcon::Undo:
        case AttachIcon::Redo: {
            // Redo is Undo mirrored: after translating by 24 and flipping x, each grid x becomes
            // 24 - x. The arrow point at (5, 10) is drawn at (19, 10).
            if (icon == AttachIcon::Redo) {
                p.translate(24, 0);
                p.scale(-1, 1);
            }
            QPainterPath path;
            path.moveTo(5, 10);
            path.lineTo(15, 10);
            path.cubicTo(22, 10, 22, 20, 15, 20);
            path.lineTo(9, 20);
            p.drawPath(path);
            p.drawPolyline(QPolygonF({{9, 6}, {5, 10}, {9, 14}}));
            break;
        }
        case AttachIcon::Clear:
            p.drawLine(QPointF(4, 6), QPointF(20, 6));
            p.drawPolygon(QPolygonF({{6, 6}, {7, 21}, {17, 21}, {18, 6}}));
            p.drawPolyline(QPolygonF({{9, 6}, {9, 3}, {15, 3}, {15, 6}}));
            break;
        case AttachIcon::Pen:
            p.drawPolygon(QPolygonF({{4, 20}, {5, 15}, {16, 4}, {20, 8}, {9, 19}}));
            p.drawLine(QPointF(14, 6), QPointF(18, 10));
            break;
        case AttachIcon::Eraser:
            p.drawPolygon(QPolygonF({{3, 15}, {13, 5}, {20, 12}, {12, 20}, {8, 20}}));
            p.drawLine(QPointF(8, 10), QPointF(15, 17));
            p.drawLine(QPointF(12, 20), QPointF(21, 20));
            break;
        case AttachIcon::Rectangle:
            p.drawRect(QRectF(4, 6, 16, 12));
            break;
        case AttachIcon::Circle:
            p.drawEllipse(QPointF(12, 12), 8, 8);
            break;
        case AttachIcon::Line:
            p.drawLine(QPointF(5, 19), QPointF(19, 5));
            break;
    }
    p.restore();
}

AttachIconView::AttachIconView(AttachIcon icon, int size, ColorPick color, QWidget* parent)
    : QWidget(parent), _icon(icon), _color(std::move(color)) {
    setFixedSize(size, size);
    // Clicks fall through to whatever lies under the icon.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AttachIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The colour function runs on every paint, so a theme change shows on the next repaint.
    AttachIcons::paint(p, _icon, QRectF(rect()), _color(Theme::of(this)));
}

AttachIconButton::AttachIconButton(AttachIcon icon, int diameter, int iconSize, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _diameter(diameter), _iconSize(iconSize) {
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    FocusRing::track(this);
}

void AttachIconButton::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The filled disc, inset 1 px from the edge, marks the checked state only when the button is
    // checkable.
    if (isCheckable() && isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.primaryContainer);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    QColor color = isChecked() && isCheckable() ? t.onPrimaryContainer : t.onSurfaceVariant;
    if (!isEnabled()) {
        // A disabled button draws its icon at 38% opacity.
        color.setAlphaF(0.38);
    }
    // The inset centres the icon. A 40 px button with a 24 px icon gets an inset of (40 - 24) / 2
    // = 8 on every side.
    const qreal inset = (width() - _iconSize) / 2.0;
    AttachIcons::paint(p, _icon, QRectF(rect()).adjusted(inset, inset, -inset, -inset), color);
    // A radius of half the width makes the focus ring round, matching the disc.
    FocusRing::paint(p, this, width() / 2.0);
}
