/*
 * Draws an unread count as a pill. label() turns the count into text, setCount shows or hides the
 * widget and asks for a new size, and sizeHint and paintEvent use the same 11 px demi-bold font,
 * so the pill fits its text.
 */
#include "ui/badge.h"

#include <QPainter>

#include "theme/theme.h"

Badge::Badge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("badge"));
    hide();
}

QString Badge::label(int count) {
    if (count <= 0) {
        return {};
    }
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

void Badge::setCount(int count) {
    _count = count;
    setVisible(count > 0);
    updateGeometry();
    update();
}

QSize Badge::sizeHint() const {
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    const int textWidth = QFontMetrics(f).horizontalAdvance(label(_count));
    // At least 18 px wide, so a single digit gives a circle; longer labels get 5 px on each side.
    return QSize(std::max(18, textWidth + 10), 18);
}

void Badge::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.error);
    const QRectF r = QRectF(rect());
    // A corner radius of half the height gives fully rounded ends.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(t.onError);
    p.drawText(r, Qt::AlignCenter, label(_count));
}
