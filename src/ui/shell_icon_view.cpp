/*
 * Shows one shell icon as a fixed-size widget whose colour is asked of the theme on each paint,
 * and draws the same icon into a standalone pixmap.
 */
#include "ui/shell_icon_view.h"

#include <QPainter>
#include <QPixmap>

#include "theme/theme.h"

ShellIconView::ShellIconView(ShellIcon icon, int size, ColorPick color, QWidget* parent)
    : QWidget(parent), _icon(icon), _color(std::move(color)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A theme change needs only a repaint, since the colour is picked inside paintEvent.
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QPixmap ShellIconView::pixmap(ShellIcon icon, int size, const QColor& color, qreal devicePixelRatio) {
    // The pixmap holds size × ratio device pixels but reports size logical pixels: size 24 at
    // ratio 2 gives 48 × 48 pixels drawn as 24 × 24.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    ShellIcons::paint(p, icon, QRectF(0, 0, size, size), color);
    return pm;
}

void ShellIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ShellIcons::paint(p, _icon, QRectF(rect()), _color(Theme::of(this)));
}
