/*
 * Draws a set of destinations either as a bottom bar or as a side rail, each with an icon, a label
 * and an optional badge dot, and reports the chosen one through destinationSelected. The selected
 * index only changes when the owner calls setSelected; clicks and keys merely emit the index.
 * Hover, the keyboard mark (_focused) and the selection are three separate indices. itemRect is
 * the single geometry that hit testing, painting and the focus ring all share, so changing the
 * layout there moves all three together.
 */
#include "widgets/home_destinations.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "theme/theme.h"
#include "ui/focus_ring.h"

namespace {
// The bar's fixed height; rail items are 68 pixels tall, start 8 pixels down, and sizeHint adds 16
// for the top and bottom margins.
constexpr int kBarHeight = 64;
constexpr int kRailItem = 68;
constexpr int kRailWidth = 88;
constexpr int kIcon = 24;
constexpr int kIndicatorW = 56;
constexpr int kIndicatorH = 30;
constexpr int kDot = 8;
}  // namespace

HomeDestinations::HomeDestinations(Orientation orientation, QList<Destination> destinations, QWidget* parent)
    : QWidget(parent), _orientation(orientation), _destinations(std::move(destinations)) {
    setObjectName(orientation == Orientation::Rail ? QStringLiteral("navigationRail")
                                                   : QStringLiteral("bottomNavigation"));
    // One badge flag per destination, all off; the list is never resized afterwards, so setBadge
    // and hasBadge treat any other index as out of range.
    _badges.fill(false, _destinations.size());
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a click does not take focus, so the mark appears only after keyboard
    // navigation.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this);
    if (orientation == Orientation::BottomBar) {
        setFixedHeight(kBarHeight);
    } else {
        setFixedWidth(kRailWidth);
    }
}

void HomeDestinations::setSelected(int index) {
    // The home screen re-applies its state after every unread change: repaint only what changed.
    if (_selected != index) {
        _selected = index;
        update();
    }
}

void HomeDestinations::setBadge(int index, bool shown) {
    // An unchanged or out-of-range badge causes no repaint.
    if (index >= 0 && index < _badges.size() && _badges[index] != shown) {
        _badges[index] = shown;
        update();
    }
}

bool HomeDestinations::hasBadge(int index) const {
    return index >= 0 && index < _badges.size() && _badges[index];
}

void HomeDestinations::setLabels(const QStringList& labels) {
    // Labels beyond either list are ignored; destinations with no matching label keep their old
    // one.
    for (int i = 0; i < labels.size() && i < _destinations.size(); ++i) {
        _destinations[i].label = labels[i];
    }
    update();
}

QSize HomeDestinations::sizeHint() const {
    if (_orientation == Orientation::BottomBar) {
        return {360, kBarHeight};
    }
    // For example, 4 destinations give 4 × 68 + 16 = 288 pixels.
    return {kRailWidth, static_cast<int>(_destinations.size()) * kRailItem + 16};
}

QRect HomeDestinations::itemRect(int index) const {
    if (_orientation == Orientation::BottomBar) {
        // Integer division: a width of 361 with 4 destinations gives 90 each, leaving the last
        // pixel outside every item. The max of 1 avoids dividing by zero on an empty list.
        const int w = width() / std::max<qsizetype>(1, _destinations.size());
        return {index * w, 0, w, height()};
    }
    return {0, 8 + index * kRailItem, width(), kRailItem};
}

// Returns -1 over gaps such as the rail's top margin, so those positions neither hover nor select.
int HomeDestinations::indexAt(const QPoint& pos) const {
    for (int i = 0; i < _destinations.size(); ++i) {
        if (itemRect(i).contains(pos)) {
            return i;
        }
    }
    return -1;
}

void HomeDestinations::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int i = indexAt(event->position().toPoint());
    if (i >= 0) {
        emit destinationSelected(i);
    }
}

void HomeDestinations::mouseMoveEvent(QMouseEvent* event) {
    const int i = indexAt(event->position().toPoint());
    if (i != _hover) {
        _hover = i;
        update();
    }
}

// Clears the hover tint once the pointer has left.
void HomeDestinations::leaveEvent(QEvent*) {
    _hover = -1;
    update();
}

void HomeDestinations::focusInEvent(QFocusEvent* event) {
    // Tab enters at the first destination, Backtab at the last; any other focus marks the selected one.
    if (event->reason() == Qt::TabFocusReason) {
        _focused = 0;
    } else if (event->reason() == Qt::BacktabFocusReason) {
        _focused = std::max<int>(0, static_cast<int>(_destinations.size()) - 1);
    } else if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        _focused = _selected;
    }
    QWidget::focusInEvent(event);
}

// Tab and Backtab walk the mark across destinations first; only past either end does focus leave.
// For example, with 3 destinations and the mark on 2, Tab falls through to the default handling.
bool HomeDestinations::focusNextPrevChild(bool next) {
    const int to = _focused + (next ? 1 : -1);
    if (hasFocus() && to >= 0 && to < _destinations.size()) {
        _focused = to;
        update();
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void HomeDestinations::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(_destinations.size());
    const FocusRing::MarkStep step = FocusRing::markStep(
        event, _focused, count, _orientation == Orientation::Rail ? Qt::Vertical : Qt::Horizontal);
    switch (step.kind) {
        case FocusRing::MarkStep::Kind::NotOurs:
            QWidget::keyPressEvent(event);
            return;
        case FocusRing::MarkStep::Kind::Press:
            // Holding the key emits once; the bound check keeps an empty list from emitting index
            // 0.
            if (!event->isAutoRepeat() && _focused < count) {
                emit destinationSelected(_focused);
            }
            break;
        case FocusRing::MarkStep::Kind::Move:
            _focused = step.to;
            update();
            break;
    }
    event->accept();
}

void HomeDestinations::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_orientation == Orientation::BottomBar) {
        p.fillRect(rect(), t.bottomNavigation.background);
        p.fillRect(QRectF(0, 0, width(), t.divider.thickness), t.divider.color);
    }
    TextStyle labelStyle = t.labelSmall;
    for (int i = 0; i < _destinations.size(); ++i) {
        const QRect item = itemRect(i);
        const bool sel = i == _selected;
        // A 56 × 30 pill, 10 pixels below the item's top and centred on it; the icon is centred
        // inside it and the label sits 3 pixels below.
        const QRectF indicator(item.center().x() - kIndicatorW / 2.0, item.top() + 10, kIndicatorW,
                               kIndicatorH);
        if (sel || i == _hover) {
            QColor fill = t.bottomNavigation.indicator;
            if (!sel) {
                // Hover uses the selection colour at 45% of its alpha.
                fill.setAlphaF(fill.alphaF() * 0.45f);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(indicator, kIndicatorH / 2.0, kIndicatorH / 2.0);
        }
        const QColor fg = sel ? t.primary : t.onSurfaceVariant;
        const QRectF icon(indicator.center().x() - kIcon / 2.0, indicator.center().y() - kIcon / 2.0, kIcon,
                          kIcon);
        ShellIcons::paint(p, _destinations[i].icon, icon, fg);
        // value() gives false for an index without a flag.
        if (_badges.value(i)) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.error);
            p.drawEllipse(QRectF(icon.right() - kDot / 2.0, icon.top() - 1, kDot, kDot));
        }
        labelStyle.weight = sel ? 600 : 500;
        QFont f = labelStyle.font();
        p.setFont(f);
        p.setPen(fg);
        p.drawText(QRectF(item.left(), indicator.bottom() + 3, item.width(), 16),
                   Qt::AlignHCenter | Qt::AlignTop, _destinations[i].label);
    }
    if (_focused < _destinations.size()) {
        // The ring is inset 4 pixels horizontally and 2 pixels vertically, with a corner radius of
        // 14.
        FocusRing::paint(p, this, QRectF(itemRect(_focused)).adjusted(4, 2, -4, -2), 14);
    }
}
