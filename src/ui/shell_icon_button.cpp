/*
 * Paints a shell icon in place of the base button's own glyph, in the theme's icon colour (or its
 * disabled colour), then the focus ring.
 */
#include "ui/shell_icon_button.h"

#include <QPainter>

#include "theme/theme.h"
#include "ui/focus_ring.h"

ShellIconButton::ShellIconButton(ShellIcon icon, int iconSize, QWidget* parent)
    : IconButton(Icon::InfoOutline, iconSize, parent), _shellIcon(icon), _size(iconSize) {}

void ShellIconButton::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    const QColor c = !isEnabled() ? t.iconButton.disabled : t.iconButton.color;
    const QRectF box(QPointF(0, 0), QSizeF(_size, _size));
    // A _size square is shifted so its centre meets the widget's centre: a 24 px icon in a 40 px
    // button starts at (8, 8).
    ShellIcons::paint(p, _shellIcon, box.translated(QRectF(rect()).center() - box.center()), c);
    FocusRing::paint(p, this, std::min(width(), height()) / 2.0);
}
