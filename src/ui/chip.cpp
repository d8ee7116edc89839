/*
 * Draws a button as a pill with its text centred in the theme's label font. The selected colours
 * show only when the chip is checkable and checked. The size hint follows the text's font metrics.
 */
#include "ui/chip.h"

#include <QPainter>

#include "theme/theme.h"
#include "ui/focus_ring.h"

namespace {
QFont chipFont(const ThemeTokens& t) {
    return t.labelMedium.font();
}
}  // namespace

Chip::Chip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    FocusRing::track(this);
}

QSize Chip::sizeHint() const {
    const QFontMetrics fm(chipFont(Theme::of(this)));
    // 12 pixels on each side and 6 above and below: text 50 wide and 16 high gives 74 × 28.
    return QSize(fm.horizontalAdvance(text()) + 24, fm.height() + 12);
}

void Chip::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isCheckable() && isChecked();
    p.setPen(on ? Qt::NoPen : QPen(t.outline, 0.5));
    p.setBrush(on ? t.primaryContainer : t.surface);
    // The half-pixel inset keeps the 0.5-pixel outline inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height gives fully round ends.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(chipFont(t));
    p.setPen(on ? t.onPrimaryContainer : t.onSurface);
    p.drawText(r, Qt::AlignCenter, text());
    FocusRing::paint(p, this, height() / 2.0);
}
