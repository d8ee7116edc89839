#include "ui/focus_ring.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "theme/theme.h"

namespace {

// Set on a tracked control while the focus it holds came from Tab or Backtab.
constexpr const char* kByKeyboard = "focusFromKeyboard";

class FocusReasonFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress) {
            return pressedByReturn(watched, static_cast<QKeyEvent*>(event));
        }
        if (type != QEvent::FocusIn && type != QEvent::FocusOut) {
            return false;
        }
        auto* control = qobject_cast<QWidget*>(watched);
        if (control == nullptr) {
            return false;
        }
        if (type == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // The window coming back to the front, or a menu closing, returns the focus the control
            // had: it keeps the mark it had.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                control->setProperty(kByKeyboard,
                                     reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
            }
        }
        control->update();
        return false;
    }

private:
    // A button outside a QDialog takes only Space; the keyboard user's Return (or the keypad's Enter)
    // presses the button it is on as well, once for each press however long the key is held.
    static bool pressedByReturn(QObject* watched, QKeyEvent* event) {
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button == nullptr || event->key() == Qt::Key_Space || !FocusRing::isPressKey(event)) {
            return false;
        }
        event->accept();
        if (!event->isAutoRepeat() && button->isEnabled()) {
            button->click();
        }
        return true;
    }
};

QObject* filter() {
    static QPointer<FocusReasonFilter> one;
    if (one.isNull()) {
        one = new FocusReasonFilter(QCoreApplication::instance());
    }
    return one;
}

// Drawn over a control whose children would cover a mark painted by the control itself (a list's
// rows, a card's texts), along the outline it is given. It lies over the whole host and lets every
// press through; a scrolling viewport moves its children, so it keeps itself at the corner.
class RingLayer : public QWidget {
public:
    RingLayer(QWidget* host, QWidget* control, std::function<std::optional<QRectF>()> outline, qreal radius)
        : QWidget(host), _control(control), _outline(std::move(outline)), _radius(radius) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        host->installEventFilter(this);
        setGeometry(host->rect());
        raise();
        show();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != parent()) {
            return false;
        }
        switch (event->type()) {
            case QEvent::Resize:
            case QEvent::Show:
                cover();
                break;
            case QEvent::Paint:
                // A host resized while hidden (a list's viewport when its scroll bar went) may never
                // tell its children: a layer smaller than its host would cut the mark at its edge.
                if (geometry() != parentWidget()->rect()) {
                    QMetaObject::invokeMethod(this, &RingLayer::cover, Qt::QueuedConnection);
                }
                break;
            case QEvent::ChildAdded:
                raise();
                break;
            default:
                break;
        }
        return false;
    }

    void cover() { setGeometry(parentWidget()->rect()); }

protected:
    void moveEvent(QMoveEvent*) override {
        if (pos() != QPoint()) {
            move(0, 0);
        }
        update();
    }
    void paintEvent(QPaintEvent*) override {
        if (!_control || !FocusRing::shown(_control)) {
            return;
        }
        // A part wider than the host (a row under a scroll bar) is marked along the host's edge, so
        // the mark stays a closed line.
        if (const std::optional<QRectF> outline = _outline()) {
            const QRectF whole = outline->intersected(QRectF(rect()));
            if (!whole.isEmpty()) {
                QPainter p(this);
                FocusRing::paint(p, _control, whole, _radius);
            }
        }
    }

private:
    QPointer<QWidget> _control;
    std::function<std::optional<QRectF>()> _outline;
    qreal _radius;
};

// Space, Return or Enter on a tap target runs its tap, once for each press.
class TapKeys : public QObject {
public:
    TapKeys(QWidget* target, std::function<void()> tap) : QObject(target), _tap(std::move(tap)) {
        target->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !FocusRing::isPressKey(static_cast<QKeyEvent*>(event))) {
            return false;
        }
        event->accept();
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat() && _tap) {
            // The tap may delete the target, and this with it.
            const std::function<void()> tap = _tap;
            tap();
        }
        return true;
    }

private:
    std::function<void()> _tap;
};

}  // namespace

namespace FocusRing {

void track(QWidget* control) {
    if (control != nullptr && QCoreApplication::instance() != nullptr) {
        control->installEventFilter(filter());
    }
}

bool shown(const QWidget* control) {
    return control != nullptr && control->hasFocus() && control->property(kByKeyboard).toBool();
}

void focusMarked(QWidget* control) {
    if (control == nullptr) {
        return;
    }
    control->setFocus(Qt::OtherFocusReason);
    // In a window not active yet the focus waits there; the window's activation keeps the mark.
    if (control->window()->focusWidget() == control) {
        control->setProperty(kByKeyboard, true);
        control->update();
    }
}

int band(const QWidget* control) {
    return static_cast<int>(std::ceil(Theme::of(control).focusRing.width * 2)) + 1;
}

void paint(QPainter& painter, const QWidget* control, const QRectF& outline, qreal radius) {
    if (shown(control)) {
        paintMark(painter, control, outline, radius);
    }
}

void paintMark(QPainter& painter, const QWidget* themed, const QRectF& outline, qreal radius) {
    const ThemeTokens::FocusRing& ring = Theme::of(themed).focusRing;
    const qreal w = ring.width;
    painter.save();
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const auto stroke = [&](qreal inset, const QColor& color) {
        const QRectF r = outline.adjusted(inset, inset, -inset, -inset);
        const qreal rr = std::max<qreal>(0, std::min({radius - inset, r.width() / 2, r.height() / 2}));
        painter.setPen(QPen(color, w));
        painter.drawRoundedRect(r, rr, rr);
    };
    stroke(w * 1.5, ring.halo);
    stroke(w / 2, ring.color);
    painter.restore();
}

void paint(QPainter& painter, const QWidget* control, qreal radius) {
    paint(painter, control, QRectF(control->rect()), radius);
}

bool isPressKey(const QKeyEvent* event) {
    const int key = event->key();
    const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    return press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool asksForMenu(const QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

MarkStep markStep(const QKeyEvent* event, int marked, int count, Qt::Orientation along) {
    if (isPressKey(event)) {
        return {MarkStep::Kind::Press, marked};
    }
    const bool across = along == Qt::Horizontal;
    int to = -1;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (!across) {
                return {};
            }
            to = marked + (event->key() == Qt::Key_Right ? 1 : -1);
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (across) {
                return {};
            }
            to = marked + (event->key() == Qt::Key_Down ? 1 : -1);
            break;
        case Qt::Key_Home:
            to = 0;
            break;
        case Qt::Key_End:
            to = count - 1;
            break;
        default:
            return {};
    }
    // At an end the mark stays where it is, and the key is still the control's.
    return {MarkStep::Kind::Move, std::clamp(to, 0, std::max(0, count - 1))};
}

void trackOver(QWidget* control, qreal radius) {
    if (control == nullptr) {
        return;
    }
    trackPart(
        control, control, [control]() -> std::optional<QRectF> { return QRectF(control->rect()); }, radius);
}

void trackRows(QAbstractItemView* view, qreal radius) {
    if (view == nullptr) {
        return;
    }
    const QPointer<QAbstractItemView> rows(view);
    trackPart(
        view, view->viewport(),
        [rows]() -> std::optional<QRectF> {
            if (!rows || !rows->currentIndex().isValid()) {
                return std::nullopt;
            }
            return QRectF(rows->visualRect(rows->currentIndex()));
        },
        radius);
}

void trackPart(QWidget* control, QWidget* host, std::function<std::optional<QRectF>()> outline,
               qreal radius) {
    if (control == nullptr || host == nullptr) {
        return;
    }
    track(control);
    new RingLayer(host, control, std::move(outline), radius);
}

void tapTarget(QWidget* target, std::function<void()> tap, qreal radius) {
    if (target == nullptr) {
        return;
    }
    target->setFocusPolicy(Qt::TabFocus);
    new TapKeys(target, std::move(tap));
    trackOver(target, radius);
}

}  // namespace FocusRing
