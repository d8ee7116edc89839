/*
 * Paints the radio mark: a 1.5 px ring inset 1.5 px, primary when checked and onSurfaceVariant
 * otherwise, plus a primary dot a further 4 px in when checked.
 */
#include "ui/radio_button.h"

#include <QPainter>

#include "theme/theme.h"

RadioButton::RadioButton(const QString& text, QWidget* parent) : MarkButton(text, parent) {
    setAutoExclusive(true);
}

void RadioButton::paintMark(QPainter& p, const QRectF& box) {
    const ThemeTokens& t = Theme::of(this);
    const QRectF r = box.adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(isChecked() ? t.primary : t.onSurfaceVariant, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.primary);
        p.drawEllipse(r.adjusted(4, 4, -4, -4));
    }
}
