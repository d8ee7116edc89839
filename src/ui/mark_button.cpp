/*
 * A checkable button drawn as a mark box with its text to the right. Subclasses draw only the
 * mark; this class places the box, draws the text, dims the button when disabled and paints the
 * ring.
 */
#include "ui/mark_button.h"

#include <QPainter>

#include "theme/theme.h"
#include "ui/focus_ring.h"

MarkButton::MarkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this);
}

QSize MarkButton::sizeHint() const {
    const QFontMetrics fm(Theme::of(this).bodyMedium.font());
    // Empty text also drops the gap, so a bare mark is 22 wide. A 50 px text gives 20 + 10 + 50 +
    // 2 = 82.
    const int textWidth = text().isEmpty() ? 0 : kGap + fm.horizontalAdvance(text());
    return QSize(kMarkSize + textWidth + 2, std::max(kMarkSize, fm.height()) + 4);
}

void MarkButton::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The mark sits 1 px in from the left and is centred vertically.
    const QRectF box(1, (height() - kMarkSize) / 2.0, kMarkSize, kMarkSize);
    // The opacity stays set while the text and ring are drawn, so they are dimmed too.
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    paintMark(p, box);
    if (!text().isEmpty()) {
        p.setFont(t.bodyMedium.font());
        p.setPen(t.bodyMedium.color);
        p.drawText(QRectF(box.right() + kGap, 0, width() - box.right() - kGap, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    FocusRing::paint(p, this, t.checkBox.radius + 2);
}
