/*
 * Draws the chat's action icons as stroked vector paths on a 24-unit grid fitted into any box, and
 * provides ActionButton, a widget showing one icon with optional text beside it or a caption under
 * it. paint saves and restores the painter, so callers can share one; the button calls it from
 * paintEvent with a colour picked from the theme at each paint, so theme changes show on the next
 * repaint.
 */
#include "pages/chat/action_icons.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "pages/chat/bubble/bubble_paint.h"
#include "theme/theme.h"
#include "ui/focus_ring.h"

namespace {

// Maps the 24 × 24 design grid onto a box: the scale is the shorter side over 24 and the grid is
// centred along the longer side. For a 48 × 30 box, s is 1.25 and the 30-pixel square starts 9
// pixels in from the left.
struct Grid {
    QRectF box;
    qreal s;
    explicit Grid(const QRectF& b) : box(b), s(std::min(b.width(), b.height()) / 24.0) {}
    QPointF at(qreal x, qreal y) const {
        const qreal ox = box.left() + (box.width() - 24 * s) / 2;
        const qreal oy = box.top() + (box.height() - 24 * s) / 2;
        return {ox + x * s, oy + y * s};
    }
};

}  // namespace

namespace ActionIcons {

void paint(QPainter& p, ActionIcon icon, const QRectF& box, const QColor& color) {
    const Grid g(box);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is 2 grid units, so a 24-pixel icon has 2-pixel lines and a 48-pixel icon 4-pixel
    // lines.
    QPen pen(color, 2 * g.s);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
        case ActionIcon::Forward: {
            // A curved arrow pointing right.
            QPainterPath path;
            path.moveTo(g.at(4, 19));
            path.cubicTo(g.at(4, 13), g.at(8, 10), g.at(14, 10));
            path.lineTo(g.at(19, 10));
            p.drawPath(path);
            QPainterPath head;
            head.moveTo(g.at(15, 5.5));
            head.lineTo(g.at(19.5, 10));
            head.lineTo(g.at(15, 14.5));
            p.drawPath(head);
            break;
        }
        case ActionIcon::Bin: {
            // The bin is a bar across at 6.5, a handle above it, a body tapering downward and two
            // inner lines.
            p.drawLine(g.at(4, 6.5), g.at(20, 6.5));
            QPainterPath lid;
            lid.moveTo(g.at(9, 6.5));
            lid.lineTo(g.at(9.5, 3.5));
            lid.lineTo(g.at(14.5, 3.5));
            lid.lineTo(g.at(15, 6.5));
            p.drawPath(lid);
            QPainterPath body;
            body.moveTo(g.at(6, 6.5));
            body.lineTo(g.at(7, 20.5));
            body.lineTo(g.at(17, 20.5));
            body.lineTo(g.at(18, 6.5));
            p.drawPath(body);
            p.drawLine(g.at(10, 10), g.at(10, 17));
            p.drawLine(g.at(14, 10), g.at(14, 17));
            break;
        }
        case ActionIcon::Close:
            p.drawLine(g.at(6, 6), g.at(18, 18));
            p.drawLine(g.at(18, 6), g.at(6, 18));
            break;
        case ActionIcon::Fire:
            // The filled flame takes its outline from the bubble painter's flame path for the same
            // box; the outline variant strokes that path with a thinner pen.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(BubblePaint::flamePath(box));
            break;
        case ActionIcon::FireOutline: {
            QPen thin = pen;
            thin.setWidthF(1.7 * g.s);
            p.setPen(thin);
            p.drawPath(BubblePaint::flamePath(box));
            break;
        }
        case ActionIcon::Check: {
            QPainterPath path;
            path.moveTo(g.at(5, 12.5));
            path.lineTo(g.at(10, 17.5));
            path.lineTo(g.at(19.5, 7));
            p.drawPath(path);
            break;
        }
    }
    // Restoring undoes the pen, brush and antialias hint set above, leaving the caller's painter
    // as it was.
    p.restore();
}

}  // namespace ActionIcons

ActionButton::ActionButton(ActionIcon icon, int iconSize, ColorPick color, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _iconSize(iconSize), _color(std::move(color)) {
    setCursor(Qt::PointingHandCursor);
    // Tab focus only, so a mouse click does not move keyboard focus to the button.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this);
}

void ActionButton::setIcon(ActionIcon icon) {
    _icon = icon;
    update();
}

void ActionButton::setColor(ColorPick color) {
    _color = std::move(color);
    update();
}

void ActionButton::setCaption(const QString& caption) {
    // An unchanged caption returns early, so no relayout is asked for.
    if (_caption == caption) {
        return;
    }
    _caption = caption;
    // The caption feeds the width hint, so the layout is told before repainting.
    updateGeometry();
    update();
}

namespace {

QFont captionFont(const QWidget* w) {
    QFont f = w->font();
    f.setPixelSize(9);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont labelFont(const QWidget* w, const ThemeTokens& t) {
    QFont f = w->font();
    f.setPixelSize(static_cast<int>(t.bodyMedium.size));
    f.setWeight(QFont::Medium);
    return f;
}

}  // namespace

QSize ActionButton::sizeHint() const {
    const ThemeTokens& t = Theme::of(this);
    // Without text or caption the hint is the icon plus 8 pixels on each side: a 24-pixel icon
    // gives 40 × 40.
    int w = _iconSize + 16;
    int h = _iconSize + 16;
    if (!text().isEmpty()) {
        // Matches paintEvent's layout: 10 left, icon, 8 gap, text, 10 right. A 20-pixel icon with
        // 60 pixels of text is 108 wide and at least 40 high.
        w = _iconSize + 8 + QFontMetrics(labelFont(this, t)).horizontalAdvance(text()) + 20;
        h = std::max(h, 40);
    }
    if (!_caption.isEmpty()) {
        // The caption can only widen the button, to its text plus 4 pixels on each side.
        w = std::max(w, QFontMetrics(captionFont(this)).horizontalAdvance(_caption) + 8);
    }
    return {w, h};
}

void ActionButton::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Without a picker the theme's on-surface colour is used; a disabled button draws it at alpha
    // 0.38.
    QColor c = _color ? _color(t) : t.onSurface;
    if (!isEnabled()) {
        c.setAlphaF(0.38);
    }
    // The hover fill is the same colour at 8 percent alpha, a pill inset by 2 pixels.
    if (underMouse() && isEnabled()) {
        QColor hover = c;
        hover.setAlphaF(0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), height() / 2.0 - 2, height() / 2.0 - 2);
    }
    if (!text().isEmpty()) {
        // Text mode: the icon sits 10 pixels from the left, vertically centred, and the text fills
        // the rest after an 8-pixel gap.
        const qreal x = 10;
        const QRectF box(x, (height() - _iconSize) / 2.0, _iconSize, _iconSize);
        ActionIcons::paint(p, _icon, box, c);
        p.setPen(c);
        p.setFont(labelFont(this, t));
        p.drawText(QRectF(box.right() + 8, 0, width() - box.right() - 8, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
        FocusRing::paint(p, this, height() / 2.0);
        return;
    }
    // The caption's height less 2 is taken into the vertical centring so icon and caption are
    // centred together; the caption starts one pixel above the icon's bottom.
    const int captionH = _caption.isEmpty() ? 0 : QFontMetrics(captionFont(this)).height() - 2;
    const QRectF box((width() - _iconSize) / 2.0, (height() - _iconSize - captionH) / 2.0, _iconSize,
                     _iconSize);
    ActionIcons::paint(p, _icon, box, c);
    if (captionH > 0) {
        p.setPen(c);
        p.setFont(captionFont(this));
        p.drawText(QRectF(0, box.bottom() - 1, width(), captionH + 2), Qt::AlignHCenter | Qt::AlignTop,
                   _caption);
    }
    FocusRing::paint(p, this, height() / 2.0);
}

void ActionButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The enabled state changes the painted alpha, so a repaint is requested.
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
}
