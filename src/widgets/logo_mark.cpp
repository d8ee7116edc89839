/*
 * Paints a fixed-size square mark from theme colours: a faint shadow tile shifted 3 pixels down,
 * the onPrimary tile over it, then a chat-bubble glyph with a smaller padlock over its upper
 * middle, both in the primary colour. The widget ignores the mouse, so clicks reach whatever lies
 * beneath it.
 */
#include "widgets/logo_mark.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/theme.h"
#include "ui/shell_icons.h"

LogoMark::LogoMark(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LogoMark::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor shade = t.shadow;
    shade.setAlphaF(0.18f);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawRoundedRect(tile.translated(0, 3), tile.width() * 0.26, tile.width() * 0.26);
    p.setBrush(t.onPrimary);
    p.drawRoundedRect(tile, tile.width() * 0.26, tile.width() * 0.26);
    // The bubble is 62% of the tile and the padlock 42% of the bubble: at size 48 the tile is 44
    // wide, the bubble about 27.3 and the padlock about 11.5.
    const qreal s = tile.width() * 0.62;
    const QRectF icon(tile.center().x() - s / 2, tile.center().y() - s / 2, s, s);
    ShellIcons::paint(p, ShellIcon::ChatBubble, icon, t.primary);
    const qreal l = s * 0.42;
    ShellIcons::paint(p, ShellIcon::Lock,
                      QRectF(icon.center().x() - l / 2, icon.center().y() - l * 0.62, l, l), t.primary);
}
