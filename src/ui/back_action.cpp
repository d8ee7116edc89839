/*
 * Maps desktop back gestures onto navigator pops through one application-wide event filter. A key
 * press is tracked from the first widget it reaches up to its window, and only the window's pass,
 * seen when no widget accepted the key, can trigger the action, starting from that first widget.
 * The mouse back button triggers at once. trigger() refuses while a ModalRoute is visible or the
 * lock covers the origin, then walks outward through nested navigators, offering the top page a
 * Request event before popping it.
 */
#include "ui/back_action.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

#include "ui/lock_gate.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"

BackAction::Request::Request() : QEvent(eventType()) {
    // Ignored from the start, so a page that does not handle the event leaves it unaccepted and
    // gets popped.
    ignore();
}

QEvent::Type BackAction::Request::eventType() {
    // The type is registered once on first use and reused for every Request.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void BackAction::ensureInstalled() {
    static bool installed = false;
    // With no application instance there is nothing to filter; the flag stays false so a later
    // call can still install the filter.
    if (installed || QCoreApplication::instance() == nullptr) {
        return;
    }
    installed = true;
    auto* app = QCoreApplication::instance();
    app->installEventFilter(new BackAction(app));
}

bool BackAction::isBackKey(const QKeyEvent* event) {
    // The keypad modifier is masked out so keypad keys match the same way; e.g. Alt+Left is back,
    // while Ctrl+Left and Shift+Escape are not.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Back:
            return mods == Qt::NoModifier;
        case Qt::Key_Left:
            return mods == Qt::AltModifier;
        default:
            return false;
    }
}

namespace {

bool backBlockedByDialog(const QWidget* window) {
    // Any visible ModalRoute anywhere in the window blocks the action, not only one covering the
    // origin.
    const QList<ModalRoute*> routes = window->findChildren<ModalRoute*>();
    return std::any_of(routes.begin(), routes.end(), [](const ModalRoute* r) { return r->isVisible(); });
}

// The navigator that holds `nav`, or nullptr for the outermost.
Navigator* outerNavigatorOf(Navigator* nav) {
    QWidget* parent = nav->parentWidget();
    if (parent == nullptr) {
        return nullptr;
    }
    Navigator* outer = Navigator::of(parent);
    // If the lookup from the parent finds the same navigator, or one that does not contain it, the
    // walk ends here.
    return outer == nav || (outer != nullptr && !outer->isAncestorOf(nav)) ? nullptr : outer;
}

}  // namespace

bool BackAction::trigger(QWidget* origin) {
    if (origin == nullptr || origin->window() == nullptr || backBlockedByDialog(origin->window())) {
        return false;
    }
    if (LockGate::isUp() && LockGate::covers(origin)) {
        return false;
    }
    for (Navigator* nav = Navigator::of(origin); nav != nullptr; nav = outerNavigatorOf(nav)) {
        // A navigator that is hidden, has nothing to pop or is sealed passes the action on to the
        // one outside it.
        if (!nav->isVisible() || !nav->canPop() || nav->isSealed()) {
            continue;
        }
        QWidget* top = nav->top();
        if (top != nullptr) {
            Request request;
            QCoreApplication::sendEvent(top, &request);
            if (request.isAccepted()) {
                return true;
            }
        }
        // The first eligible navigator ends the walk with its pop's result, even when that is
        // false.
        return nav->pop();
    }
    return false;
}

bool BackAction::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::KeyPress) {
        // A key travels from the widget it was sent to up to the window and stops where one takes it:
        // the window sees only what nobody inside wanted, and the back action starts where it was sent.
        if (!widget->isWindow()) {
            // The same event reaching the recorded origin or an ancestor of it is the key still
            // travelling up; any other event starts a new record.
            const bool continues = event == _keyEvent && _keyOrigin &&
                                   (widget == _keyOrigin || widget->isAncestorOf(_keyOrigin));
            if (!continues) {
                _keyEvent = event;
                _keyOrigin = widget;
            }
            return false;
        }
        // A key that propagated up from a recorded child uses that child as origin, otherwise the
        // window itself; the record is cleared either way.
        const bool propagated = event == _keyEvent && _keyOrigin && widget->isAncestorOf(_keyOrigin);
        QWidget* origin = propagated ? _keyOrigin.data() : widget;
        _keyEvent = nullptr;
        _keyOrigin = nullptr;
        // The key is consumed only when it is a back key and a page handled it or was popped.
        return BackAction::isBackKey(static_cast<QKeyEvent*>(event)) && trigger(origin);
    }
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
        // The press goes to the widget under the mouse and is consumed only when the action did
        // something.
        return trigger(widget);
    }
    return false;
}
