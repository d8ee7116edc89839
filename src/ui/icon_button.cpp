/*
 * A button sized to its icon plus 8 px on each side, painting the icon centred and a focus mark.
 */
#include "ui/icon_button.h"

#include <QPainter>

#include "theme/theme.h"
#include "ui/focus_ring.h"

IconButton::IconButton(Icon icon, int iconSize, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _iconSize(iconSize) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this);
}

QSize IconButton::sizeHint() const {
    return QSize(_iconSize + 16, _iconSize + 16);
}

void IconButton::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    // The disabled colour wins over any colour set with setColor.
    const QColor c = !isEnabled() ? t.iconButton.disabled : _color.value_or(t.iconButton.color);
    const QRectF box(QPointF(0, 0), QSizeF(_iconSize, _iconSize));
    Icons::paint(p, _icon, box.translated(rect().center() - box.center()), c);
    // A radius of half the shorter side makes the mark a circle or a pill.
    FocusRing::paint(p, this, std::min(width(), height()) / 2.0);
}
