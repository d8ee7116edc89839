/*
 * Paints a row of equal-width segments and tracks two indices: _current, the selected segment, and
 * _marked, where the focus ring sits. A mouse release selects the segment under the pointer
 * directly. Arrow keys, interpreted by FocusRing::markStep, move only the mark, and a press step
 * commits it. setCurrentIndex() ignores out-of-range and unchanged indices, moves the mark along
 * and emits currentIndexChanged only on an actual change.
 */
#include "ui/segmented_choice.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "theme/theme.h"
#include "ui/focus_ring.h"

SegmentedChoice::SegmentedChoice(const QStringList& labels, QWidget* parent)
    : QWidget(parent), _labels(labels) {
    setObjectName(QStringLiteral("segmentedChoice"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this);
}

void SegmentedChoice::setCurrentIndex(int index) {
    // Also rejects every index on an empty row, and re-selecting the current index emits nothing.
    if (index < 0 || index >= count() || index == _current) {
        return;
    }
    _current = index;
    _marked = index;
    update();
    emit currentIndexChanged(index);
}

QRect SegmentedChoice::segmentRect(int index) const {
    if (count() == 0) {
        return {};
    }
    // Integer division leaves the remainder to the last segment: width 100 with 3 labels gives 33,
    // 33 and 34.
    const int w = width() / count();
    return QRect(index * w, 0, index == count() - 1 ? width() - index * w : w, height());
}

QSize SegmentedChoice::sizeHint() const {
    const QFontMetrics fm(Theme::of(this).labelLarge.font());
    int widest = 0;
    for (const QString& l : _labels) {
        widest = std::max(widest, fm.horizontalAdvance(l));
    }
    // Every segment gets the widest label plus 24 px; with no labels the hint still covers one
    // segment of padding.
    return QSize((widest + 24) * std::max(1, count()), fm.height() + 16);
}

void SegmentedChoice::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.inputFill);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    QFont f = t.labelLarge.font();
    for (int i = 0; i < count(); ++i) {
        const QRectF r = QRectF(segmentRect(i)).adjusted(2, 2, -2, -2);
        if (i == _current) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.surface);
            p.drawRoundedRect(r, 7, 7);
        }
        f.setWeight(i == _current ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(t.onSurface);
        p.drawText(r, Qt::AlignCenter, _labels[i]);
    }
    if (count() > 0) {
        // Drawn on the marked segment, not the selected one, so arrow movement is visible before
        // anything is picked.
        FocusRing::paint(p, this, QRectF(segmentRect(_marked)), 8);
    }
}

void SegmentedChoice::focusInEvent(QFocusEvent* event) {
    // The mark starts on the segment chosen, wherever it was left before.
    _marked = _current;
    QWidget::focusInEvent(event);
}

void SegmentedChoice::keyPressEvent(QKeyEvent* event) {
    // The segments are drawn left to right in their order, whatever the language's direction.
    const FocusRing::MarkStep step = FocusRing::markStep(event, _marked, count(), Qt::Horizontal);
    switch (step.kind) {
        case FocusRing::MarkStep::Kind::NotOurs:
            QWidget::keyPressEvent(event);
            return;
        case FocusRing::MarkStep::Kind::Press:
            // A held key picks only once instead of re-selecting on every repeat.
            if (!event->isAutoRepeat()) {
                setCurrentIndex(_marked);
            }
            break;
        case FocusRing::MarkStep::Kind::Move:
            _marked = step.to;
            update();
            break;
    }
    event->accept();
}

void SegmentedChoice::mouseReleaseEvent(QMouseEvent* event) {
    for (int i = 0; i < count(); ++i) {
        // A release outside every segment, such as after dragging off the row, selects nothing.
        if (segmentRect(i).contains(event->position().toPoint())) {
            setCurrentIndex(i);
            return;
        }
    }
}
