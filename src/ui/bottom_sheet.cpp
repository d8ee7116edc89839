/*
 * A ModalRoute that slides a panel up from the bottom of its overlay, centred and at most 640 px
 * wide. Its height is either a fraction of the overlay or the content's height for that width plus
 * the handle, and it always leaves 48 px above it. Extra height `_grow`, up to maxGrow(), comes
 * from growTo()'s animation or from dragging the handle; dragging below zero growth becomes a
 * downward offset that dismisses past a third of the sheet. sheetRect() combines these with the
 * route's progress and is shared by painting, hit tests and panelRect().
 */
#include "ui/bottom_sheet.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "theme/theme.h"
#include "ui/menu_rows.h"
#include "ui/motion.h"

namespace {
constexpr int kMaxWidth = 640;
constexpr int kTopGap = 48;
}  // namespace

BottomSheet::BottomSheet(QWidget* origin, QWidget* content, BottomSheetOptions options)
    : ModalRoute(origin, content, options.dismissible), _options(options) {
    setObjectName(QStringLiteral("bottomSheet"));
}

QCoro::Task<QVariant> BottomSheet::show(QWidget* context, QWidget* content, BottomSheetOptions options) {
    auto* sheet = new BottomSheet(context, content, options);
    // The result handle is taken before opening, so the coroutine awaits it without touching the
    // sheet again.
    const Completer<QVariant> done = sheet->result();
    sheet->open();
    co_return co_await done;
}

QCoro::Task<QVariant> BottomSheet::showMenu(QWidget* context, QWidget* rows) {
    return show(context, new MenuRows(rows));
}

int BottomSheet::baseHeight() const {
    const int w = std::min(width(), kMaxWidth);
    const int handle = _options.showHandle ? kHandleArea : 0;
    int h = 0;
    if (_options.heightFraction > 0) {
        // Example: an 800 px overlay with fraction 0.5 gives h = 400; fractions above 1 count as
        // 1, and the handle area is not added here.
        h = qRound(height() * std::min<qreal>(_options.heightFraction, 1.0));
    } else if (content() != nullptr) {
        // A non-positive height-for-width means the content has none, so its size hint's height is
        // used.
        const int hfw = content()->heightForWidth(w);
        h = (hfw > 0 ? hfw : content()->sizeHint().height()) + handle;
    }
    // Capped so 48 px of the overlay stay above the sheet.
    return std::min(h, height() - kTopGap);
}

int BottomSheet::maxGrow() const {
    // Growing needs a fraction-based height and a larger maximum fraction; otherwise growth is 0.
    if (_options.heightFraction <= 0 || _options.maxHeightFraction <= _options.heightFraction) {
        return 0;
    }
    // Example: overlay 800, fraction 0.5, maximum 0.9: most = min(720, 752) = 720, so growth may
    // reach 320 px.
    const int most =
        std::min(qRound(height() * std::min<qreal>(_options.maxHeightFraction, 1.0)), height() - kTopGap);
    return std::max(0, most - baseHeight());
}

BottomSheet* BottomSheet::of(const QWidget* content) {
    return qobject_cast<BottomSheet*>(ModalRoute::of(content));
}

void BottomSheet::growTo(qreal fraction) {
    // The sheet only grows here: the target is clamped to the allowed range, and one at or below
    // the current growth is ignored.
    const int target = std::clamp(qRound(height() * fraction) - baseHeight(), 0, maxGrow());
    if (target <= _grow) {
        return;
    }
    // The animation is created on first use and reused; stopping it first lets a new target start
    // from the current growth.
    if (!_growth) {
        _growth = new QVariantAnimation(this);
        _growth->setDuration(kGrowMs);
        _growth->setEasingCurve(QEasingCurve::OutCubic);
        connect(_growth, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _grow = v.toInt();
            relayout();
            update();
        });
    }
    _growth->stop();
    _growth->setStartValue(_grow);
    _growth->setEndValue(target);
    Motion::start(_growth);
}

QRect BottomSheet::sheetRect(qreal progress) const {
    const int w = std::min(width(), kMaxWidth);
    // Growth is clamped again because maxGrow() shrinks when the overlay gets smaller.
    const int h = baseHeight() + std::clamp(_grow, 0, maxGrow());
    // At progress 1 the top sits h above the bottom edge and at 0 it is fully below; the drag
    // offset moves it further down.
    const int y = height() - qRound(h * progress) + _dragOffset;
    return QRect((width() - w) / 2, y, w, h);
}

QRect BottomSheet::panelRect(qreal progress) const {
    const int handle = _options.showHandle ? kHandleArea : 0;
    // Content starts below the handle area when a handle is shown.
    return sheetRect(progress).adjusted(0, handle, 0, 0);
}

void BottomSheet::paintPanel(QPainter& p, const QRect&) {
    const ThemeTokens& t = Theme::of(this);
    const QRectF r = sheetRect(progress());
    const qreal radius = t.bottomSheet.topRadius;
    QPainterPath path;
    // The path starts a pixel below the rect and rounds only the top corners, so the sheet meets
    // the bottom edge squarely.
    path.moveTo(r.left(), r.bottom() + 1);
    path.lineTo(r.left(), r.top() + radius);
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom() + 1);
    path.closeSubpath();
    p.fillPath(path, t.bottomSheet.background);
    if (_options.showHandle) {
        const QRectF handle(r.center().x() - 18, r.top() + 8, 36, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(t.bottomSheet.handle);
        p.drawRoundedRect(handle, 2, 2);
    }
}

void BottomSheet::mousePressEvent(QMouseEvent* event) {
    const QRect sheet = sheetRect(progress());
    const QPoint pos = event->position().toPoint();
    // Only a press in the handle strip at the sheet's top starts a drag; any other press goes to
    // the route.
    if (_options.showHandle && sheet.contains(pos) && pos.y() < sheet.top() + kHandleArea) {
        // Storing the press relative to the current offset keeps the sheet from jumping when a
        // drag starts while it is offset.
        _dragStartY = pos.y() - _dragOffset;
        _growAtPress = _grow;
        // A running growth animation would overwrite the dragged values, so it stops.
        if (_growth) {
            _growth->stop();
        }
        event->accept();
        return;
    }
    ModalRoute::mousePressEvent(event);
}

void BottomSheet::mouseMoveEvent(QMouseEvent* event) {
    if (_dragStartY) {
        // Upwards the sheet grows as far as it may; downwards it gives up its growth first.
        const int moved = event->position().toPoint().y() - *_dragStartY;
        // Example: growth 100 at the press and a 150 px drag down give grown = -50, so growth
        // becomes 0 and the sheet moves 50 px down.
        const int grown = _growAtPress - moved;
        _grow = std::clamp(grown, 0, maxGrow());
        _dragOffset = grown < 0 ? -grown : 0;
        relayout();
        update();
    }
}

void BottomSheet::mouseReleaseEvent(QMouseEvent* event) {
    if (!_dragStartY) {
        ModalRoute::mouseReleaseEvent(event);
        return;
    }
    _dragStartY.reset();
    // Dragged down by more than a third of its height: dismissed; otherwise it springs back.
    if (isDismissible() && _dragOffset > sheetRect(1.0).height() / 3) {
        close();
        return;
    }
    // Growth reached during the drag is kept; only the downward offset resets.
    _dragOffset = 0;
    relayout();
    update();
}
