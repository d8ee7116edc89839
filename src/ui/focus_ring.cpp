#include "ui/focus_ring.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include "theme/theme.h"

namespace {

// Set on a tracked control while the focus it holds came from Tab or Backtab.
constexpr const char* kByKeyboard = "focusFromKeyboard";

class FocusReasonFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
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
};

QObject* filter() {
    static QPointer<FocusReasonFilter> one;
    if (one.isNull()) {
        one = new FocusReasonFilter(QCoreApplication::instance());
    }
    return one;
}

// Drawn over a list's rows, round the current one. It lies over the whole viewport and lets every
// press through; the viewport's scrolling moves its children, so it keeps itself at the corner.
class RowRing : public QWidget {
public:
    RowRing(QAbstractItemView* view, qreal radius) : QWidget(view->viewport()), _view(view), _radius(radius) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        view->viewport()->installEventFilter(this);
        setGeometry(view->viewport()->rect());
        raise();
        show();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        if (watched == parent() && event->type() == QEvent::ChildAdded) {
            raise();
        }
        return false;
    }

protected:
    void moveEvent(QMoveEvent*) override {
        if (pos() != QPoint()) {
            move(0, 0);
        }
        update();
    }
    void paintEvent(QPaintEvent*) override {
        if (!_view || !FocusRing::shown(_view) || !_view->currentIndex().isValid()) {
            return;
        }
        QPainter p(this);
        FocusRing::paint(p, _view, QRectF(_view->visualRect(_view->currentIndex())), _radius);
    }

private:
    QPointer<QAbstractItemView> _view;
    qreal _radius;
};

// Drawn over a control whose face is the style's or its children's, round the whole control; it lets
// every press through and stays above the children the control gains.
class OverRing : public QWidget {
public:
    OverRing(QWidget* control, qreal radius) : QWidget(control), _radius(radius) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        control->installEventFilter(this);
        setGeometry(control->rect());
        raise();
        show();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent()) {
            const QEvent::Type type = event->type();
            if (type == QEvent::Resize) {
                setGeometry(parentWidget()->rect());
            } else if (type == QEvent::ChildAdded) {
                raise();
            } else if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
                update();
            }
        }
        return false;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!FocusRing::shown(parentWidget())) {
            return;
        }
        QPainter p(this);
        FocusRing::paint(p, parentWidget(), QRectF(rect()), _radius);
    }

private:
    qreal _radius;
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

void paint(QPainter& painter, const QWidget* control, const QRectF& outline, qreal radius) {
    if (!shown(control)) {
        return;
    }
    const ThemeTokens::FocusRing& ring = Theme::of(control).focusRing;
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

void trackOver(QWidget* control, qreal radius) {
    if (control == nullptr) {
        return;
    }
    track(control);
    new OverRing(control, radius);
}

void trackRows(QAbstractItemView* view, qreal radius) {
    if (view == nullptr) {
        return;
    }
    track(view);
    new RowRing(view, radius);
}

}  // namespace FocusRing
