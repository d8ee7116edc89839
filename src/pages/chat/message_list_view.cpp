#include "pages/chat/message_list_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>
#include <utility>

#include "pages/chat/message_list_keys.h"
#include "theme/theme.h"
#include "ui/ui_clock.h"

namespace {

// Scroll-bar units per row: the bar is an index, not pixels, since most heights are never measured.
constexpr int kBarStep = 100;
// How far a wheel notch moves.
constexpr double kPixelsPerNotch = 80;
// Beyond this many rows an animated scroll jumps close first and animates the last screen only.
constexpr int kAnimateRows = 150;
// Lower than any row's height: this many rows per viewport height surely overflow it.
constexpr int kShortestRow = 24;

}  // namespace

// Lies over the rows while multi-select is on: it paints the check boxes in the gutter and turns a
// tap on a row into a toggle. Wheel events pass through to the list, so scrolling still works.
class SelectionShield : public QWidget {
public:
    explicit SelectionShield(MessageListView* view) : QWidget(view->viewport()), _view(view) {
        setObjectName(QStringLiteral("selectionShield"));
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!_view->_selection) {
            return;
        }
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (const auto& [index, box] : _view->_placedRows) {
            const bool checked = _view->_selection->isChecked && _view->_selection->isChecked(index);
            const QRectF mark(12, box.center().y() - 9, 18, 18);
            QPainterPath path;
            path.addRoundedRect(mark.adjusted(1, 1, -1, -1), t.checkBox.radius, t.checkBox.radius);
            if (checked) {
                p.fillPath(path, t.checkBox.fill);
                QPen pen(t.checkBox.check, 2);
                pen.setCapStyle(Qt::RoundCap);
                pen.setJoinStyle(Qt::RoundJoin);
                p.setPen(pen);
                p.drawPolyline(
                    QPolygonF({mark.topLeft() + QPointF(4.5, 9.5), mark.topLeft() + QPointF(7.5, 12.5),
                               mark.topLeft() + QPointF(13.5, 5.5)}));
            } else {
                p.setPen(QPen(t.outline, 1.5));
                p.setBrush(Qt::NoBrush);
                p.drawPath(path);
            }
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        _pressedRow =
            event->button() == Qt::LeftButton ? _view->messageIndexAt(event->position().toPoint()) : -1;
        if (_pressedRow >= 0) {
            _gesture.press(event->position().toPoint());
        } else {
            _gesture.cancel();
        }
        event->accept();
    }
    // A press on a selected file that moves far enough drags the chosen files out together; anything
    // else inside the bubble stays shut while choosing.
    void mouseMoveEvent(QMouseEvent* event) override {
        event->accept();
        if (!(event->buttons() & Qt::LeftButton) ||
            _gesture.move(event->position().toPoint(), QApplication::startDragDistance()).step !=
                BubbleGesture::Step::drag) {
            return;
        }
        MessageBubble* bubble = _view->bubbleAt(_pressedRow);
        if (bubble == nullptr) {
            return;
        }
        const QPoint inBubble = bubble->mapFromGlobal(mapToGlobal(_gesture.pressPos()));
        if (bubble->dragOutFrom(inBubble)) {
            // The drag took the gesture: its release toggles nothing.
            _gesture.cancel();
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const int row = _view->messageIndexAt(event->position().toPoint());
        event->accept();
        const bool tapped = _gesture.release(event->position().toPoint()).step == BubbleGesture::Step::toggle;
        if (tapped && row >= 0 && row == _pressedRow && _view->_selection && _view->_selection->toggle) {
            _view->_selection->toggle(row);
        }
    }
    // Double clicks and context menus would reach nothing else: swallow them too.
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }

private:
    MessageListView* _view;
    int _pressedRow = -1;  // the row the press landed on, while the gesture is pressed
    BubbleGesture _gesture{BubbleGesture::Mode::choosing};
};

MessageListView::MessageListView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("messageList"));
    setFrameShape(QFrame::NoFrame);
    // Tab brings the keyboard to the messages, one of them marked; a click in the list leaves the keyboard
    // where the user types.
    setFocusPolicy(Qt::TabFocus);
    _keys = new MessageListKeys(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    _measurer = new MessageBubble(viewport());
    _measurer->hide();
    connect(_measurer, &MessageBubble::heightInvalidated, this, &MessageListView::dropHeight);
    _shield = new SelectionShield(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (_syncingBar) {
            return;
        }
        // Not the view placing its own bar: the user dragged it, clicked its track or pressed a key.
        ++_userScrolls;
        stopAnimation();
        const int n = rowCount();
        if (n == 0) {
            return;
        }
        const int fromTop = value / kBarStep;
        _anchorIndex = std::clamp(n - 1 - fromTop, 0, n - 1);
        const double frac = double(value % kBarStep) / kBarStep;
        _anchorBottom = -measure(_anchorIndex) * (1 - frac);
        if (fromTop >= n) {
            _anchorIndex = 0;
            _anchorBottom = 0;
        }
        relayout();
    });
}

MessageListView::~MessageListView() = default;

int MessageListView::keyboardIndex() const {
    return _keys->currentIndex();
}

void MessageListView::setSource(Source source) {
    _source = std::move(source);
    reset();
}

void MessageListView::setExtraRows(const QList<QWidget*>& rows) {
    for (const auto& w : _extras) {
        if (w && !rows.contains(w.data())) {
            w->hide();
        }
    }
    _extras.clear();
    for (QWidget* w : rows) {
        if (w->parentWidget() != viewport()) {
            w->setParent(viewport());
        }
        _extras.append(w);
    }
    relayout();
}

int MessageListView::rowCount() const {
    const int messages = _source.messageCount ? _source.messageCount() : 0;
    return messages + static_cast<int>(_extras.size());
}

void MessageListView::reset(bool keepPosition) {
    stopAnimation();
    QString keep;
    double keepBottom = 0;
    const int messages = _source.messageCount ? _source.messageCount() : 0;
    if (keepPosition && !_positions.isEmpty() && _anchorIndex < messages && _source.identity) {
        keepBottom = _anchorBottom;
        keep = _keptIdentity;
    }
    _anchorIndex = 0;
    _anchorBottom = 0;
    if (!keep.isEmpty()) {
        for (int i = 0; i < messages; ++i) {
            if (_source.identity(i) == keep) {
                _anchorIndex = i;
                _anchorBottom = keepBottom;
                break;
            }
        }
    }
    relayout();
}

void MessageListView::rowsInsertedAtNewest(int count) {
    if (count <= 0) {
        return;
    }
    // The row the user reads moved up by `count` indexes; nothing is placed yet when no row is shown.
    if (!_positions.isEmpty()) {
        _anchorIndex += count;
    }
    relayout();
}

void MessageListView::rowsAppendedAtOldest() {
    relayout();
}

void MessageListView::rowsChanged() {
    relayout();
}

void MessageListView::setSelection(std::optional<Selection> selection) {
    const bool was = _selection.has_value();
    _selection = std::move(selection);
    _shield->setVisible(_selection.has_value());
    if (was != _selection.has_value()) {
        relayout();  // the rows' width changes with the gutter
    }
    checkMarksChanged();
}

void MessageListView::checkMarksChanged() {
    if (_shield->isVisible()) {
        _shield->raise();
        _shield->update();
    }
}

int MessageListView::rowWidth() const {
    const int full = viewport()->width();
    return _selection ? std::max(0, full - kCheckGutter) : full;
}

int MessageListView::messageIndexAt(const QPoint& viewportPos) const {
    for (const auto& [index, box] : _placedRows) {
        if (viewportPos.y() >= box.top() && viewportPos.y() <= box.bottom()) {
            return index;
        }
    }
    return -1;
}

bool MessageListView::isAttached() const {
    return viewport()->height() > 0 && viewport()->width() > 0;
}

MessageBubble* MessageListView::bubbleAt(int index) const {
    const int messages = _source.messageCount ? _source.messageCount() : 0;
    if (index < 0 || index >= messages) {
        return nullptr;
    }
    const auto it = _bound.constFind(_source.identity(index));
    return it == _bound.constEnd() ? nullptr : it->bubble;
}

int MessageListView::measure(int index, bool bindRow) {
    const int messages = _source.messageCount();
    const int width = rowWidth();
    if (index >= messages) {
        QWidget* w = _extras.value(index - messages);
        if (!w) {
            return 0;
        }
        const int full = viewport()->width();
        return w->hasHeightForWidth() ? w->heightForWidth(full) : w->sizeHint().height();
    }
    const QString id = _source.identity(index);
    const size_t version = _source.version(index);
    const auto it = _heights.constFind(id);
    if (it != _heights.constEnd() && it->version == version) {
        return it->height;
    }
    MessageBubble* bubble = _measurer;
    if (bindRow) {
        // A row near the screen is measured by the bubble that will show it, so its text is laid out
        // once; a bubble already showing this copy only measures again (its own layout went stale).
        Bound& b = _bound[id];
        if (b.bubble == nullptr || b.version != version) {
            if (b.bubble == nullptr) {
                b.bubble = takeBubble();
            }
            bind(b.bubble, index);
            b.version = version;
        }
        bubble = b.bubble;
    } else {
        _measurer->setParams(_source.params(index));
    }
    const int h = std::max(1, bubble->heightForWidth(width));
    _heights.insert(id, {version, h});
    return h;
}

void MessageListView::bind(MessageBubble* bubble, int index) {
    // At the row's width before binding: the bubble lays its message out at its own width.
    const int width = rowWidth();
    if (bubble->width() != width) {
        bubble->resize(width, std::max(1, bubble->height()));
    }
    bubble->setParams(_source.params(index));
}

void MessageListView::relayout() {
    if (_inLayout || !_source.messageCount) {
        return;
    }
    // A hidden list (a page still being built, or behind its spinner) places nothing: its size is not
    // the one it will show at, and the rows are placed once it is shown.
    if (!isVisible()) {
        return;
    }
    _inLayout = true;
    settleScrollBar();
    const double viewH = viewport()->height();
    const int width = rowWidth();
    const int fullWidth = viewport()->width();
    const int rowLeft = fullWidth - width;
    const int windowWidth = window()->width();
    const int windowHeight = window()->height();
    if (width != _measureWidth || windowWidth != _measureWindowWidth ||
        windowHeight != _measureWindowHeight) {
        _heights.clear();
        _measureWidth = width;
        _measureWindowWidth = windowWidth;
        _measureWindowHeight = windowHeight;
    }
    const int n = rowCount();
    const int messages = _source.messageCount();
    QList<Placed> placed;
    if (n > 0 && viewH > 0) {
        _anchorIndex = std::clamp(_anchorIndex, 0, n - 1);
        const double margin = viewH / 2;
        for (int pass = 0; pass < 3; ++pass) {
            placed.clear();
            // Down from the anchor towards the newest row.
            QList<Placed> below;
            double top = _anchorBottom;  // top edge of the row below the current one
            for (int i = _anchorIndex - 1; i >= 0 && top > -margin; --i) {
                const int h = measure(i, true);
                below.prepend({i, top - h, h});
                top -= h;
            }
            for (auto it = below.crbegin(); it != below.crend(); ++it) {
                placed.append(*it);
            }
            // The anchor and up towards the oldest row.
            double bottom = _anchorBottom;
            for (int i = _anchorIndex; i < n && bottom < viewH + margin; ++i) {
                const int h = measure(i, true);
                placed.append({i, bottom, h});
                bottom += h;
            }
            std::sort(placed.begin(), placed.end(),
                      [](const Placed& a, const Placed& b) { return a.index < b.index; });
            double shift = 0;
            const Placed& last = placed.last();
            if (last.index == n - 1 && last.bottom + last.height < viewH) {
                shift = viewH - (last.bottom + last.height);  // no gap above the oldest row
            }
            const Placed& first = placed.first();
            if (first.index == 0 && first.bottom + shift > 0) {
                shift = -first.bottom;  // the newest row sits on the bottom edge
            }
            if (std::abs(shift) < 0.5) {
                break;
            }
            _anchorBottom += shift;
        }
        // The anchor becomes the lowest row reaching into the viewport, so its numbers stay small.
        for (const Placed& p : placed) {
            if (p.bottom + p.height > 0) {
                _anchorIndex = p.index;
                _anchorBottom = p.bottom;
                break;
            }
        }
    }
    if (!placed.isEmpty() && _source.identity && _anchorIndex < messages) {
        _keptIdentity = _source.identity(_anchorIndex);
    }

    // Widgets for the rows on screen and the margin around it; every other bubble goes to the pool.
    QHash<QString, Bound> stillBound;
    QList<bool> extraShown(_extras.size(), false);
    QList<ItemPosition> positions;
    _placedRows.clear();
    const double margin = viewH / 2;
    for (const Placed& p : placed) {
        if (p.bottom + p.height <= -margin || p.bottom >= viewH + margin) {
            continue;
        }
        const int y = int(std::lround(viewH - (p.bottom + p.height)));
        if (p.bottom < viewH && p.bottom + p.height > 0) {
            positions.append({p.index, p.bottom / viewH, (p.bottom + p.height) / viewH});
        }
        if (p.index >= messages) {
            QWidget* w = _extras.value(p.index - messages);
            if (w) {
                w->setGeometry(0, y, fullWidth, p.height);
                w->show();
                extraShown[p.index - messages] = true;
            }
            continue;
        }
        const QString id = _source.identity(p.index);
        const size_t version = _source.version(p.index);
        Bound b;
        if (auto it = _bound.find(id); it != _bound.end()) {
            b = *it;
            _bound.erase(it);
            if (b.version != version) {
                bind(b.bubble, p.index);
                b.version = version;
            }
        } else {
            b.bubble = takeBubble();
            bind(b.bubble, p.index);
            b.version = version;
        }
        b.bubble->setGeometry(rowLeft, y, width, p.height);
        b.bubble->show();
        _placedRows.append({p.index, QRect(0, y, fullWidth, p.height)});
        stillBound.insert(id, b);
    }
    for (const Bound& b : std::as_const(_bound)) {
        b.bubble->hide();
        _pool.append(b.bubble);
    }
    _bound = std::move(stillBound);
    for (int i = 0; i < _extras.size(); ++i) {
        if (_extras[i] && !extraShown[i]) {
            _extras[i]->hide();
        }
    }
    const bool changed = positions.size() != _positions.size() ||
                         !std::equal(positions.cbegin(), positions.cend(), _positions.cbegin(),
                                     [](const ItemPosition& a, const ItemPosition& b) {
                                         return a.index == b.index && a.leadingEdge == b.leadingEdge &&
                                                a.trailingEdge == b.trailingEdge;
                                     });
    _positions = std::move(positions);
    if (_selection) {
        _shield->setGeometry(viewport()->rect());
        checkMarksChanged();
    }
    syncScrollBar();
    _inLayout = false;
    if (changed) {
        emit positionsChanged();
    }
}

MessageBubble* MessageListView::takeBubble() {
    if (!_pool.isEmpty()) {
        return _pool.takeLast();
    }
    auto* bubble = new MessageBubble(viewport());
    connect(bubble, &MessageBubble::heightInvalidated, this, &MessageListView::dropHeight);
    _allBubbles.append(bubble);
    return bubble;
}

void MessageListView::dropHeight(const QString& identity) {
    _heights.remove(identity);
    relayout();
}

void MessageListView::watchWindow() {
    QWidget* top = window();
    if (top == this || top == _watchedWindow) {
        return;
    }
    if (_watchedWindow) {
        _watchedWindow->removeEventFilter(this);
    }
    _watchedWindow = top;
    top->installEventFilter(this);
}

bool MessageListView::eventFilter(QObject* watched, QEvent* event) {
    // The window can change its width while this panel keeps its own (the wide layout's columns).
    if (watched == _watchedWindow && event->type() == QEvent::Resize &&
        _watchedWindow->width() != _measureWindowWidth) {
        relayout();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void MessageListView::settleScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    const int n = rowCount();
    if (bar->isVisible() || n * kShortestRow <= viewport()->height()) {
        return;
    }
    // The bar narrows the rows, and the scroll area would show it only on its next turn: every row
    // measured now would be measured again at the narrower width. Rows this many overflow anyway, so
    // the bar shows before they are measured; the range set after the layout still decides.
    _syncingBar = true;
    bar->setRange(0, n * kBarStep);
    _syncingBar = false;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void MessageListView::syncScrollBar() {
    _syncingBar = true;
    QScrollBar* bar = verticalScrollBar();
    const int n = rowCount();
    bool contentTaller = false;
    if (!_positions.isEmpty()) {
        contentTaller = _positions.first().leadingEdge < 0 || _positions.last().trailingEdge > 1 ||
                        _positions.first().index > 0 || _positions.last().index < n - 1;
    }
    if (n == 0 || !contentTaller) {
        bar->setRange(0, 0);
    } else {
        bar->setRange(0, n * kBarStep);
        bar->setPageStep(std::max(1, int(_positions.size())) * kBarStep);
        const int h = std::max(1, measure(_anchorIndex));
        const double frac = std::clamp(1 + _anchorBottom / h, 0.0, 1.0);
        bar->setValue((n - 1 - _anchorIndex) * kBarStep + int(frac * kBarStep));
    }
    _syncingBar = false;
}

void MessageListView::scrollByPixels(double pixels) {
    _anchorBottom -= pixels;
    relayout();
}

void MessageListView::jumpToIndex(int index, double alignment) {
    stopAnimation();
    _anchorIndex = std::max(0, index);
    _anchorBottom = alignment * viewport()->height();
    relayout();
}

void MessageListView::scrollToIndex(int index, double alignment, int durationMs, QEasingCurve curve) {
    stopAnimation();
    const int n = rowCount();
    if (n == 0 || !isAttached()) {
        return;
    }
    index = std::clamp(index, 0, n - 1);
    const double viewH = viewport()->height();
    if (durationMs <= 0) {
        jumpToIndex(index, alignment);
        return;
    }
    if (std::abs(index - _anchorIndex) > kAnimateRows) {
        // Land a screen short of the target, then animate the rest.
        const bool older = index > _anchorIndex;
        _anchorIndex = index;
        _anchorBottom = alignment * viewH + (older ? -viewH : viewH);
        relayout();
    }
    double targetBottom = _anchorBottom;
    if (index > _anchorIndex) {
        for (int i = _anchorIndex; i < index; ++i) {
            targetBottom += measure(i);
        }
    } else {
        for (int i = index; i < _anchorIndex; ++i) {
            targetBottom -= measure(i);
        }
    }
    const double distance = targetBottom - alignment * viewH;
    if (std::abs(distance) < 0.5) {
        return;
    }
    _animation = new QVariantAnimation(this);
    _animation->setStartValue(0.0);
    _animation->setEndValue(distance);
    _animation->setDuration(durationMs);
    _animation->setEasingCurve(curve);
    _animatedSoFar = 0;
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double now = v.toDouble();
        const double step = now - _animatedSoFar;
        _animatedSoFar = now;
        scrollByPixels(step);
    });
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        _animation->deleteLater();
        _animation = nullptr;
    });
    _animation->start();
}

bool MessageListView::isAnimating() const {
    return _animation != nullptr;
}

void MessageListView::stopAnimation() {
    if (_animation) {
        _animation->stop();
        _animation->deleteLater();
        _animation = nullptr;
    }
}

void MessageListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    watchWindow();
    relayout();
}

void MessageListView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    watchWindow();
    relayout();
}

void MessageListView::afterUnlessUserScrolls(int ms, std::function<void()> action) {
    UiClock::current().singleShot(ms, this, [this, scrolls = _userScrolls, action = std::move(action)] {
        if (_userScrolls == scrolls) {
            action();
        }
    });
}

void MessageListView::wheelEvent(QWheelEvent* event) {
    ++_userScrolls;
    stopAnimation();
    double pixels = 0;
    if (!event->pixelDelta().isNull()) {
        pixels = event->pixelDelta().y();
    } else {
        pixels = event->angleDelta().y() / 120.0 * kPixelsPerNotch;
    }
    scrollByPixels(pixels);
    event->accept();
}

void MessageListView::scrollContentsBy(int, int) {
    // The bar's value is read in its own handler; the rows are placed by relayout().
}
