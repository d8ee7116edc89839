#include "ui/segmented_choice.h"

#include <QMouseEvent>
#include <QPainter>

#include "theme/theme.h"

SegmentedChoice::SegmentedChoice(const QStringList& labels, QWidget* parent)
    : QWidget(parent), _labels(labels) {
    setObjectName(QStringLiteral("segmentedChoice"));
    setCursor(Qt::PointingHandCursor);
}

void SegmentedChoice::setCurrentIndex(int index) {
    if (index < 0 || index >= count() || index == _current) {
        return;
    }
    _current = index;
    update();
    emit currentIndexChanged(index);
}

QRect SegmentedChoice::segmentRect(int index) const {
    if (count() == 0) {
        return {};
    }
    const int w = width() / count();
    return QRect(index * w, 0, index == count() - 1 ? width() - index * w : w, height());
}

QSize SegmentedChoice::sizeHint() const {
    const QFontMetrics fm(Theme::of(this).labelLarge.font());
    int widest = 0;
    for (const QString& l : _labels) {
        widest = std::max(widest, fm.horizontalAdvance(l));
    }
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
}

void SegmentedChoice::mouseReleaseEvent(QMouseEvent* event) {
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) {
            setCurrentIndex(i);
            return;
        }
    }
}
