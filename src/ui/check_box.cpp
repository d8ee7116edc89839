/*
 * Paints the mark of a MarkButton as a check box. Unchecked, it is an outlined rounded square or
 * circle; checked, it is the filled shape with a tick stroked over it. The fill comes from the
 * theme unless a fill picker is set, and setters repaint at once.
 */
#include "ui/check_box.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/theme.h"

CheckBox::CheckBox(const QString& text, QWidget* parent) : MarkButton(text, parent) {}

void CheckBox::setFillColor(std::function<QColor(const ThemeTokens&)> fill) {
    _fill = std::move(fill);
    update();
}

void CheckBox::setRound(bool round) {
    _round = round;
    update();
}

void CheckBox::paintMark(QPainter& p, const QRectF& box) {
    const ThemeTokens& t = Theme::of(this);
    // The one-pixel inset keeps the 1.5-pixel outline from being clipped at the edge of the box.
    const QRectF r = box.adjusted(1, 1, -1, -1);
    // Half the width makes a circle when the box is square.
    const qreal radius = _round ? r.width() / 2 : t.checkBox.radius;
    if (!isChecked()) {
        p.setPen(QPen(t.onSurfaceVariant, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, radius, radius);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(_fill ? _fill(t) : t.checkBox.fill);
    p.drawRoundedRect(r, radius, radius);
    QPainterPath check;
    // The tick's points are fractions of the box, so it scales with it: a short stroke down to the
    // right, then a long one up.
    check.moveTo(r.left() + r.width() * 0.25, r.top() + r.height() * 0.52);
    check.lineTo(r.left() + r.width() * 0.43, r.top() + r.height() * 0.7);
    check.lineTo(r.left() + r.width() * 0.77, r.top() + r.height() * 0.32);
    p.setPen(QPen(t.checkBox.check, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(check);
}
