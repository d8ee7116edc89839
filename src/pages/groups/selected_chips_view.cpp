/*
 * Lays out, paints and hit-tests a wrapping row of chips inside one widget. `layoutFor` is the
 * only source of geometry, and it is recomputed from the current width each time. Painting,
 * `chipRect`, `heightForWidth` and the release handler therefore always agree on where each chip
 * is. `setChips` replaces the list, calls `updateGeometry` so a height-for-width layout asks for
 * the new height, and then repaints.
 */
#include "pages/groups/selected_chips_view.h"

#include <QMouseEvent>
#include <QPainter>

#include "theme/theme.h"

namespace {

constexpr int kChipHeight = 32;
constexpr int kGap = 8;
constexpr int kClose = 18;
constexpr int kPadLeft = 12;
constexpr int kPadRight = 6;
constexpr int kMaxLabel = 180;

TextStyle chipText(const ThemeTokens& t) {
    TextStyle s = t.labelLarge;
    s.color = t.onSecondaryContainer;
    return s;
}

}  // namespace

SelectedChipsView::SelectedChipsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("selectedChips"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SelectedChipsView::setChips(QList<Chip> chips) {
    _chips = std::move(chips);
    updateGeometry();
    update();
}

int SelectedChipsView::chipWidth(const QString& label) const {
    // Measured as painted (the widget's device), with a little room for rounding.
    const QFontMetrics fm(chipText(Theme::of(this)).font(), this);
    // The label part is the text advance plus 2, capped at 180. For a 100 px label this gives 12 +
    // 102 + 6 + 18 + 6 = 144, and no chip is ever wider than 12 + 180 + 6 + 18 + 6 = 222. The 6 is
    // the gap between the label and the close mark that paintEvent subtracts again.
    return kPadLeft + std::min(fm.horizontalAdvance(label) + 2, kMaxLabel) + 6 + kClose + kPadRight;
}

QList<QRect> SelectedChipsView::layoutFor(int width) const {
    QList<QRect> out;
    out.reserve(_chips.size());
    int x = 0;
    int y = 0;
    for (const Chip& chip : _chips) {
        // A chip never exceeds the row, and the row is treated as at least 1 px wide, so one chip
        // wider than the view is narrowed and its label elided instead of overflowing.
        const int w = std::min(chipWidth(chip.label), std::max(width, 1));
        // A chip only wraps when it is not first on its row, so each row holds at least one chip.
        // At width 300 with 144 px chips: x = 0, then x = 152 (ends at 296, fits), then x = 304
        // would overflow and wraps to y = 40.
        if (x > 0 && x + w > width) {
            x = 0;
            y += kChipHeight + kGap;
        }
        out.append(QRect(x, y, w, kChipHeight));
        x += w + kGap;
    }
    return out;
}

QRect SelectedChipsView::chipRect(int index) const {
    const QList<QRect> rects = layoutFor(width());
    return index >= 0 && index < rects.size() ? rects[index] : QRect();
}

int SelectedChipsView::heightForWidth(int width) const {
    const QList<QRect> rects = layoutFor(width);
    // Rows only move down, so the last chip is on the lowest row. `bottom()` is top + height - 1,
    // hence the +1. With no chips the height is 0 and the view takes no space.
    return rects.isEmpty() ? 0 : rects.last().bottom() + 1;
}

QSize SelectedChipsView::sizeHint() const {
    // Before the widget has a width, its height is measured at the same 200 px it prefers as its
    // width.
    return {200, heightForWidth(width() > 0 ? width() : 200)};
}

void SelectedChipsView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeTokens& t = Theme::of(this);
    const TextStyle text = chipText(t);
    p.setFont(text.font());
    const QList<QRect> rects = layoutFor(width());
    for (int i = 0; i < rects.size(); ++i) {
        const QRect& r = rects[i];
        // Only chips that touch the area being repainted are drawn.
        if (!r.intersects(event->rect())) {
            continue;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(t.secondaryContainer);
        p.drawRoundedRect(QRectF(r), kChipHeight / 2.0, kChipHeight / 2.0);
        p.setPen(text.color);
        // The label area removes the same fixed parts that chipWidth added, so a measured label
        // fits back exactly and only a clamped chip elides.
        const QRect label(r.left() + kPadLeft, r.top(), r.width() - kPadLeft - 6 - kClose - kPadRight,
                          r.height());
        p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(_chips[i].label, Qt::ElideRight, label.width()));
        // The close mark: a filled disc with a cross, 18 px.
        const QRectF close(r.right() - kPadRight - kClose + 1, r.center().y() - kClose / 2.0 + 0.5, kClose,
                           kClose);
        QColor disc = t.onSecondaryContainer;
        disc.setAlphaF(0.55f);
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(close);
        // The cross is drawn in the chip's own background colour, so it reads as cut out of the
        // disc.
        p.setPen(QPen(t.secondaryContainer, 1.6, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = close.center();
        p.drawLine(c + QPointF(-3.5, -3.5), c + QPointF(3.5, 3.5));
        p.drawLine(c + QPointF(-3.5, 3.5), c + QPointF(3.5, -3.5));
    }
}

void SelectedChipsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !onRemove) {
        return;
    }
    const QList<QRect> rects = layoutFor(width());
    for (int i = 0; i < rects.size(); ++i) {
        // The whole chip is the target: the close mark alone is small for a pointer.
        if (rects[i].contains(event->position().toPoint())) {
            // The id is copied first: `onRemove` may call setChips and replace `_chips`, which
            // would leave a reference into the old list dangling.
            const QString id = _chips[i].id;
            onRemove(id);
            return;
        }
    }
}
