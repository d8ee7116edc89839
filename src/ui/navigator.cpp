#include "ui/navigator.h"

#include "ui/lock_gate.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVariantAnimation>
#include <algorithm>
#include <iterator>
#include <optional>

#include "ui/keyboard_return.h"
#include "ui/modal_route.h"
#include "ui/motion.h"

namespace {

// A page and its plain scroll areas are no controls: the controls inside take Tab (and an area scrolls
// to each), they take none. A page that holds the keyboard for its own keys still takes it when it is
// given or clicked. Lists and text fields, which are scroll areas too, keep their stops.
void leaveTabToControls(QWidget* page) {
    page->setFocusPolicy(static_cast<Qt::FocusPolicy>(page->focusPolicy() & ~Qt::TabFocus));
    const auto areas = page->findChildren<QScrollArea*>();
    for (QScrollArea* area : areas) {
        if (area->metaObject() == &QScrollArea::staticMetaObject) {
            area->setFocusPolicy(Qt::NoFocus);
        }
    }
}

// A control deleted while it has the keyboard clears the focus, and the window's keys go nowhere: the
// keyboard is handed off as from a hidden control, once what deleted it has built what replaces it.
void handOffFromDeletedControls() {
    static bool following = false;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (following || app == nullptr) {
        return;
    }
    following = true;
    QObject::connect(app, &QApplication::focusChanged, app, [app](QWidget* old, QWidget* now) {
        if (old == nullptr || now != nullptr || old->window() == nullptr ||
            !old->window()->isActiveWindow()) {
            return;
        }
        const QPointer<QWidget> control(old);
        const QPointer<QWidget> window(old->window());
        const QPointer<QWidget> scope(Navigator::keyboardScope(old));
        // Only up its parents: the control may be going with its whole window, whose tree is then
        // half taken down and must not be searched.
        QPointer<Navigator> nav;
        for (const QWidget* w = old->parentWidget(); w != nullptr && nav.isNull();) {
            nav = qobject_cast<Navigator*>(const_cast<QWidget*>(w));
            const auto* route = qobject_cast<const ModalRoute*>(w);
            w = route != nullptr && route->origin() ? route->origin() : w->parentWidget();
        }
        const QPoint place = old->mapTo(window, old->rect().center());
        QMetaObject::invokeMethod(
            app,
            [=] {
                // A control still there had its focus cleared on purpose.
                if (control || !window || !window->isActiveWindow() || window->focusWidget() != nullptr) {
                    return;
                }
                const bool stays = scope && scope->isVisible();
                QWidget* in = stays ? scope.data() : nav ? nav->top() : nullptr;
                if (in != nullptr && in->window() == window) {
                    KeyboardReturn::handOff(in, nullptr,
                                            stays ? std::optional(in->mapFrom(window, place)) : std::nullopt);
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace

Navigator::Navigator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigator"));
    setAttribute(Qt::WA_StyledBackground, false);
    BackAction::ensureInstalled();
    KeyboardReturn::follow();
    handOffFromDeletedControls();
}

QWidget* Navigator::keyboardScope(const QWidget* from) {
    if (from == nullptr) {
        return nullptr;
    }
    if (ModalRoute* route = ModalRoute::of(from)) {
        return route;
    }
    for (QWidget* w = from->parentWidget(); w != nullptr; w = w->parentWidget()) {
        auto* nav = qobject_cast<Navigator*>(w);
        if (nav == nullptr) {
            continue;
        }
        for (const Route& r : nav->_routes) {
            if (r.page && (r.page == from || r.page->isAncestorOf(from))) {
                return r.page->isVisible() ? r.page.data() : nav->top();
            }
        }
        return nav->top();
    }
    return from->window();
}

Navigator::~Navigator() {
    finishAnimation();
    // Pages go first, so a caller resumed below finds its own page gone and stops.
    std::vector<Route> routes = std::move(_routes);
    _routes.clear();
    for (Route& r : routes) {
        if (r.page) {
            disconnect(r.page, nullptr, this, nullptr);
            delete r.page.data();
        }
    }
    for (Route& r : routes) {
        r.result.complete(QVariant());
    }
}

Navigator* Navigator::of(const QWidget* widget) {
    const QWidget* w = widget;
    while (w != nullptr) {
        if (auto* nav = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) {
            return nav;
        }
        if (auto* route = qobject_cast<const ModalRoute*>(w); route != nullptr && route->origin()) {
            w = route->origin();
            continue;
        }
        w = w->parentWidget();
    }
    if (widget == nullptr || widget->window() == nullptr) {
        return nullptr;
    }
    // Outside any navigator (an overlay entry): the window's outermost one.
    const QList<Navigator*> all = widget->window()->findChildren<Navigator*>();
    for (Navigator* nav : all) {
        bool nested = false;
        for (QWidget* p = nav->parentWidget(); p != nullptr && !nested; p = p->parentWidget()) {
            nested = qobject_cast<Navigator*>(p) != nullptr;
        }
        if (!nested) {
            return nav;
        }
    }
    return nullptr;
}

Navigator* Navigator::rootOf(const QWidget* widget) {
    Navigator* found = of(widget);
    while (found != nullptr && found->parentWidget() != nullptr) {
        Navigator* outer = of(found->parentWidget());
        if (outer == nullptr || outer == found) {
            break;
        }
        found = outer;
    }
    return found;
}

QWidget* Navigator::top() const {
    return _routes.empty() ? nullptr : _routes.back().page.data();
}

QWidget* Navigator::pageAt(int index) const {
    if (index < 0 || index >= depth()) {
        return nullptr;
    }
    return _routes[static_cast<size_t>(index)].page.data();
}

bool Navigator::isAnimating() const {
    return _animation && _animation->state() == QAbstractAnimation::Running;
}

QCoro::Task<QVariant> Navigator::push(QWidget* page, RouteOptions options) {
    const Completer<QVariant> done = pushRoute(page, options, false);
    co_return co_await done;
}

QCoro::Task<QVariant> Navigator::replace(QWidget* page, RouteOptions options) {
    const Completer<QVariant> done = pushRoute(page, options, true);
    co_return co_await done;
}

Completer<QVariant> Navigator::pushRoute(QWidget* page, const RouteOptions& options, bool replaceTop,
                                         bool animated, Completer<QVariant> result) {
    finishAnimation();
    Route route{page, options, std::move(result)};
    if (page == nullptr) {
        route.result.complete(QVariant());
        return route.result;
    }
    page->setParent(this);
    page->setGeometry(rect());
    leaveTabToControls(page);
    connect(page, &QObject::destroyed, this, [this](QObject* gone) { removeRoute(gone); });

    // Under the application lock a screen below may still push or replace: its page goes under the lock
    // page, which stays on top.
    if (LockGate::isUp() && top() == LockGate::page() && page != LockGate::page()) {
        return pushUnderLock(std::move(route), replaceTop);
    }

    if (isSealed()) {
        // Nothing shows above a sealed page: the new page waits beneath it.
        _routes.insert(_routes.end() - 1, route);
        page->stackUnder(top());
        layoutResting();
        emit stackChanged();
        return route.result;
    }
    QWidget* below = top();
    route.keyboardBelow = below != nullptr ? KeyboardReturn::holder(below) : nullptr;
    std::optional<Route> replaced;
    if (replaceTop && !_routes.empty()) {
        replaced = std::move(_routes.back());
        _routes.pop_back();
        // A page in another's place goes back to what was below that one.
        route.keyboardBelow = replaced->keyboardBelow;
    }
    _routes.push_back(route);
    page->show();
    page->raise();
    // A keyboard left on the page now covered (on what the click that opened this page pressed) moves
    // to the new page itself, unmarked: the next Tab walks the new page from its first control rather
    // than the covered one from where it was.
    if (QWidget* const now = window()->focusWidget();
        now != nullptr && below != nullptr && (now == below || below->isAncestorOf(now))) {
        page->setFocus(Qt::OtherFocusReason);
    }

    if (replaced) {
        // The replaced page stays drawn under the incoming one until the transition ends.
        if (replaced->page) {
            disconnect(replaced->page, nullptr, this, nullptr);
            _leaving.push_back(replaced->page);
        }
        replaced->result.complete(QVariant());
    }
    const bool first = below == nullptr;
    animate(page, below, first || !animated ? RouteTransition::None : options.transition, true, false);
    emit stackChanged();
    return route.result;
}

Completer<QVariant> Navigator::pushUnderLock(Route route, bool replaceTop) {
    QWidget* lock = _routes.back().page;
    const auto at = _routes.end() - 1;
    if (replaceTop && _routes.size() > 1) {
        Route replaced = std::move(*(at - 1));
        _routes.erase(at - 1);
        if (replaced.page) {
            disconnect(replaced.page, nullptr, this, nullptr);
            replaced.page->hide();
            replaced.page->deleteLater();
        }
        replaced.result.complete(QVariant());
    }
    _routes.insert(_routes.end() - 1, route);
    route.page->stackUnder(lock);
    layoutResting();
    emit stackChanged();
    return route.result;
}

bool Navigator::pop(const QVariant& result) {
    if (!canPop() || isSealed()) {
        return false;
    }
    finishAnimation();
    Route route = std::move(_routes.back());
    _routes.pop_back();
    if (route.page) {
        disconnect(route.page, nullptr, this, nullptr);
        _leaving.push_back(route.page);
        animate(route.page, top(), route.options.transition, false, true);
    }
    giveKeyboardBack(route);
    emit stackChanged();
    route.result.complete(result);
    return true;
}

void Navigator::giveKeyboardBack(const Route& leaving) {
    // Only a keyboard the leaving page held (or nothing holds) moves: typing elsewhere stays there.
    const QWidget* now = window()->focusWidget();
    const bool held =
        now == nullptr || (leaving.page && (now == leaving.page || leaving.page->isAncestorOf(now)));
    QWidget* back = leaving.keyboardBelow;
    if (held && back != nullptr && top() != nullptr && top()->isAncestorOf(back)) {
        KeyboardReturn::giveTo(back);
    }
}

bool Navigator::remove(const QWidget* page, const QVariant& result) {
    if (page == nullptr) {
        return false;
    }
    if (page == top()) {
        return pop(result);
    }
    auto at = std::find_if(_routes.begin(), _routes.end(), [page](const Route& r) { return r.page == page; });
    if (at == _routes.end() || at == _routes.begin()) {
        return false;
    }
    Route gone = std::move(*at);
    _routes.erase(at);
    disconnect(gone.page, nullptr, this, nullptr);
    gone.page->hide();
    gone.page->deleteLater();
    layoutResting();
    emit stackChanged();
    gone.result.complete(result);
    return true;
}

bool Navigator::replaceRoute(const QWidget* old, QWidget* page) {
    auto at = std::find_if(_routes.begin(), _routes.end(),
                           [old](const Route& r) { return old != nullptr && r.page == old; });
    if (at == _routes.end() || page == nullptr) {
        delete page;
        return false;
    }
    if (at + 1 == _routes.end()) {
        pushRoute(page, RouteOptions{}, true);
        return true;
    }
    finishAnimation();
    Route gone = std::move(*at);
    page->setParent(this);
    page->setGeometry(rect());
    leaveTabToControls(page);
    connect(page, &QObject::destroyed, this, [this](QObject* left) { removeRoute(left); });
    *at = Route{page, RouteOptions{}, {}};
    page->show();
    page->stackUnder((at + 1)->page);
    if (gone.page) {
        disconnect(gone.page, nullptr, this, nullptr);
        gone.page->hide();
        gone.page->deleteLater();
    }
    layoutResting();
    emit stackChanged();
    gone.result.complete(QVariant());
    return true;
}

void Navigator::popUntilFirst() {
    while (canPop()) {
        pop();
    }
}

std::vector<Navigator::MovingPage> Navigator::takeAbove(const QWidget* page) {
    finishAnimation();
    auto at = std::find_if(_routes.begin(), _routes.end(), [page](const Route& r) { return r.page == page; });
    if (at == _routes.end()) {
        return {};
    }
    auto end = at + 1;
    while (end != _routes.end() && end->page && end->options.transition == RouteTransition::Slide &&
           end->options.opaque && !end->options.sealed && end->page != LockGate::page()) {
        ++end;
    }
    std::vector<Route> taken(std::make_move_iterator(at + 1), std::make_move_iterator(end));
    _routes.erase(at + 1, end);
    std::vector<MovingPage> pages;
    for (Route& r : taken) {
        disconnect(r.page, nullptr, this, nullptr);
        r.page->hide();
        r.page->setParent(nullptr);
        pages.push_back({r.page, r.result});
    }
    layoutResting();
    emit stackChanged();
    return pages;
}

void Navigator::adopt(const std::vector<MovingPage>& pages, const QWidget* above) {
    auto at = std::find_if(_routes.begin(), _routes.end(),
                           [above](const Route& r) { return above != nullptr && r.page == above; });
    if (at == _routes.end() || at + 1 == _routes.end()) {
        for (const MovingPage& moving : pages) {
            pushRoute(moving.page, RouteOptions{}, false, false, moving.result);
        }
        return;
    }
    // Beneath the routes above `above` (a full-screen picture, the lock): they stay where they were.
    finishAnimation();
    auto index = static_cast<size_t>(std::distance(_routes.begin(), at)) + 1;
    for (const MovingPage& moving : pages) {
        if (moving.page == nullptr) {
            moving.result.complete(QVariant());
            continue;
        }
        moving.page->setParent(this);
        moving.page->setGeometry(rect());
        connect(moving.page, &QObject::destroyed, this, [this](QObject* gone) { removeRoute(gone); });
        _routes.insert(_routes.begin() + static_cast<std::ptrdiff_t>(index),
                       Route{moving.page, RouteOptions{}, moving.result});
        ++index;
        moving.page->show();
        moving.page->stackUnder(_routes[index].page);
    }
    layoutResting();
    emit stackChanged();
}

void Navigator::discard(const std::vector<MovingPage>& pages) {
    for (const MovingPage& moving : pages) {
        delete moving.page;
    }
    for (const MovingPage& moving : pages) {
        moving.result.complete(QVariant());
    }
}

bool Navigator::setSealed(const QWidget* page, bool sealed) {
    for (Route& r : _routes) {
        if (r.page == page) {
            r.options.sealed = sealed;
            return true;
        }
    }
    return false;
}

void Navigator::removeRoute(const QObject* page) {
    for (auto it = _routes.begin(); it != _routes.end(); ++it) {
        if (it->page.isNull() || static_cast<const QObject*>(it->page.data()) == page) {
            Route gone = std::move(*it);
            _routes.erase(it);
            layoutResting();
            emit stackChanged();
            gone.result.complete(QVariant());
            return;
        }
    }
}

void Navigator::animate(QWidget* moving, QWidget* below, RouteTransition transition, bool entering,
                        bool dispose) {
    if (transition == RouteTransition::None || moving == nullptr || width() <= 0) {
        layoutResting();
        return;
    }
    if (below != nullptr) {
        below->show();
    }
    QGraphicsOpacityEffect* fade = nullptr;
    if (transition == RouteTransition::Fade) {
        fade = new QGraphicsOpacityEffect(moving);
        moving->setGraphicsEffect(fade);
    }
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(transition == RouteTransition::Fade ? Motion::kPageFadeMs : Motion::kPageSlideMs);
    anim->setEasingCurve(Motion::pageSlideCurve());
    const QPointer<QWidget> m = moving;
    const QPointer<QWidget> b = below;
    auto place = [=, this](qreal v) {
        const qreal p = entering ? v : 1.0 - v;  // 1 = moving page fully in place
        if (transition == RouteTransition::Slide) {
            if (m) {
                m->move(qRound(width() * (1.0 - p)), 0);
            }
            if (b) {
                b->move(qRound(-width() * Motion::kPageParallax * p), 0);
            }
        } else if (fade != nullptr && m) {
            fade->setOpacity(p);
        }
    };
    connect(anim, &QVariantAnimation::valueChanged, this, [place](const QVariant& v) { place(v.toReal()); });
    connect(anim, &QVariantAnimation::finished, this, [this, m, dispose] {
        if (m) {
            m->setGraphicsEffect(nullptr);
            if (dispose) {
                delete m.data();
            }
        }
        layoutResting();
    });
    _animation = anim;
    // Qt's animation driver takes its first step a whole timer interval after the event loop gets to a
    // started animation, which is after the pushed page has built itself: the window would paint a frame
    // of the start, with the new page wholly outside it, and show the page only a frame later. That first
    // frame holds nothing of the transition, so the transition starts a frame in, and the frame painted
    // as soon as the page is ready already shows it moving (never the page in place before it slides).
    Motion::start(anim, true);
    if (anim->state() == QAbstractAnimation::Running) {
        anim->setCurrentTime(std::min(Motion::kFrameMs, anim->duration()));
    }
}

void Navigator::finishAnimation() {
    if (_animation && _animation->state() == QAbstractAnimation::Running) {
        _animation->setCurrentTime(_animation->duration());
    }
}

void Navigator::layoutResting() {
    if (isAnimating()) {
        return;
    }
    if (_layingOut) {
        _layoutAgain = true;
        return;
    }
    _layingOut = true;
    do {
        _layoutAgain = false;
        // Pages that left (popped or replaced) are done once nothing animates them.
        const std::vector<QPointer<QWidget>> leaving = std::move(_leaving);
        _leaving.clear();
        for (const QPointer<QWidget>& w : leaving) {
            delete w.data();
        }
        // The routes as they are now, top first: a page's resize below may change them.
        std::vector<std::pair<QPointer<QWidget>, bool>> resting;
        for (auto it = _routes.rbegin(); it != _routes.rend(); ++it) {
            resting.emplace_back(it->page, it->options.opaque);
        }
        bool covered = false;
        for (const auto& [page, opaque] : resting) {
            if (_layoutAgain || isAnimating()) {
                break;
            }
            if (!page) {
                continue;
            }
            page->setGeometry(rect());
            if (_layoutAgain || !page) {
                continue;
            }
            page->setVisible(!covered);
            covered = covered || opaque;
        }
    } while (_layoutAgain && !isAnimating());
    _layingOut = false;
}

bool Navigator::focusNextPrevChild(bool next) {
    QWidget* const page = top();
    QWidget* const from = window()->focusWidget();
    if (page == nullptr || from == nullptr || !isAncestorOf(from)) {
        return QWidget::focusNextPrevChild(next);
    }
    if (KeyboardReturn::isHandedOff(from)) {
        return KeyboardReturn::handOff(keyboardScope(from), from);
    }
    QWidget* w = from;
    do {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        const bool covered = w != nullptr && isAncestorOf(w) && w != page && !page->isAncestorOf(w);
        if (w != nullptr && !covered && w->window() == window() && w->isVisible() && w->isEnabled() &&
            w->focusProxy() == nullptr && (w->focusPolicy() & Qt::TabFocus) != 0) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (w != nullptr && w != from);
    return true;
}

void Navigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    finishAnimation();
    layoutResting();
}

// The back action.

BackAction::Request::Request() : QEvent(eventType()) {
    ignore();
}

QEvent::Type BackAction::Request::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void BackAction::ensureInstalled() {
    static bool installed = false;
    if (installed || QCoreApplication::instance() == nullptr) {
        return;
    }
    installed = true;
    auto* app = QCoreApplication::instance();
    app->installEventFilter(new BackAction(app));
}

bool BackAction::isBackKey(const QKeyEvent* event) {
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
    // A popup (a menu, a completer's list) is a window of its own that takes the keys first: its
    // Escape closes it and nothing under it.
    if (QApplication::activePopupWidget() != nullptr) {
        return true;
    }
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
            const bool continues = event == _keyEvent && _keyOrigin &&
                                   (widget == _keyOrigin || widget->isAncestorOf(_keyOrigin));
            if (!continues) {
                _keyEvent = event;
                _keyOrigin = widget;
            }
            return false;
        }
        const bool propagated = event == _keyEvent && _keyOrigin && widget->isAncestorOf(_keyOrigin);
        QWidget* origin = propagated ? _keyOrigin.data() : widget;
        _keyEvent = nullptr;
        _keyOrigin = nullptr;
        return BackAction::isBackKey(static_cast<QKeyEvent*>(event)) && trigger(origin);
    }
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
        return trigger(widget);
    }
    return false;
}
