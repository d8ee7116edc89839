#pragma once

#include <qcoro/qcorotask.h>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <vector>

#include "ui/completer.h"
#include "ui/page_route.h"

class QKeyEvent;
class QVariantAnimation;

// A stack of pages. Each push returns the result its page is popped with (a null QVariant when it is
// replaced, removed or the navigator goes away). The stack changes at once; only the drawing animates,
// so a result arrives without waiting for a transition.
class Navigator : public QWidget {
    Q_OBJECT

public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The nearest navigator above `widget` (a modal route counts as lying where it was opened from);
    // when there is none, the first navigator of the widget's window.
    static Navigator* of(const QWidget* widget);
    // The outermost navigator above `widget`.
    static Navigator* rootOf(const QWidget* widget);

    // Takes ownership of `page`. The first page of an empty navigator appears without a transition.
    QCoro::Task<QVariant> push(QWidget* page, RouteOptions options = {});
    // Puts `page` in place of the top page; the replaced page's push completes with a null result.
    QCoro::Task<QVariant> replace(QWidget* page, RouteOptions options = {});
    // Puts `page` in the place of `old`'s route wherever it lies: as replace() when `old` is on top,
    // otherwise in place at once beneath the pages above it. `old`'s push completes with a null result;
    // false (and `page` deleted) when `old` has no route here. A page that leaves for another after an
    // await uses it: by then another page may have been pushed above it.
    bool replaceRoute(const QWidget* old, QWidget* page);
    // Pops the top page with `result`; the first page is never popped (returns false).
    bool pop(const QVariant& result = {});
    // Pops every page above the first.
    void popUntilFirst();
    // A page on its way from one navigator to another, with the result its caller still waits for.
    struct MovingPage {
        QWidget* page = nullptr;
        Completer<QVariant> result;
    };
    // Removes `page` wherever it lies: popped when it is on top, otherwise taken out of the stack at once
    // (the pages above it stay as they are); its push completes with `result`. False when `page` has no
    // route here, is the first page, or is a sealed top page. A page that closes itself after an await
    // removes itself this way: by then another page may have been pushed above it.
    bool remove(const QWidget* page, const QVariant& result = {});
    // Hands over the pages of the plain slide routes right above `page`, bottom first, and removes
    // their routes; their pushes go on waiting. A route of another kind (a full-screen dialog, the
    // lock) ends the run and stays with everything above it. For a layout switch that carries the open
    // screens from one navigator to another.
    std::vector<MovingPage> takeAbove(const QWidget* page);
    // Puts pages that takeAbove handed over right above `above` (on top when it is null, the top page or
    // not here), bottom first, as plain slide routes that are in place at once (the switch shows at once)
    // and slide out when popped; the result each is popped with answers the push that first opened it.
    // Routes above `above` stay above them, in their order.
    void adopt(const std::vector<MovingPage>& pages, const QWidget* above = nullptr);
    // Ends pages that takeAbove handed over and nobody adopts: each is deleted and its push answers null.
    static void discard(const std::vector<MovingPage>& pages);
    // Seals `page`'s route (see RouteOptions::sealed) or lets it be popped again; false when `page` has
    // no route here.
    bool seal(const QWidget* page) { return setSealed(page, true); }
    bool unseal(const QWidget* page) { return setSealed(page, false); }
    bool isSealed() const { return !_routes.empty() && _routes.back().options.sealed; }

    bool canPop() const { return _routes.size() > 1; }
    int depth() const { return static_cast<int>(_routes.size()); }
    QWidget* top() const;
    QWidget* pageAt(int index) const;
    bool isAnimating() const;

    // Where the keyboard stays when Qt takes it from `from` (hidden, disabled or deleted): the dialog
    // `from` is in, else the page of its navigator that holds it (that navigator's top page once the
    // page is covered or gone), else its window. Never another page, nor the rail beside a page.
    static QWidget* keyboardScope(const QWidget* from);

signals:
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Tab skips the pages under the top one: one that lets them show through (a picture full screen)
    // still covers them, so the keyboard never rests where the user cannot see it.
    bool focusNextPrevChild(bool next) override;

private:
    bool setSealed(const QWidget* page, bool sealed);

    struct Route {
        QPointer<QWidget> page;
        RouteOptions options;
        Completer<QVariant> result;
        // What had the keyboard on the page below when this one came; it has it back when this goes.
        QPointer<QWidget> keyboardBelow = {};
    };

    Completer<QVariant> pushRoute(QWidget* page, const RouteOptions& options, bool replaceTop,
                                  bool animated = true, Completer<QVariant> result = {});
    Completer<QVariant> pushUnderLock(Route route, bool replaceTop);
    void removeRoute(const QObject* page);
    void giveKeyboardBack(const Route& leaving);
    void animate(QWidget* moving, QWidget* below, RouteTransition transition, bool entering, bool dispose);
    void finishAnimation();
    void layoutResting();

    std::vector<Route> _routes;
    // A page's resize may change this stack (the home screen moves pages in and out on a layout
    // switch): the resting layout then starts again rather than walk routes that moved.
    bool _layingOut = false;
    bool _layoutAgain = false;
    QPointer<QVariantAnimation> _animation;
    std::vector<QPointer<QWidget>> _leaving;
};

// The desktop's back action for pages in navigators: Escape, Alt+Left, the keyboard's Back key and
// the mouse's back button pop the top page of the navigator the user is in, as the app bar's back
// button does, and the navigator outside it when that one has nothing to pop. A key acts only when
// nothing in the window took it first (a text field, a dialog, a page's own use of Escape); the mouse
// button has no other use here and acts at once. Nothing is popped while a dialog, sheet or popup menu is
// open, nor from under the application lock. Every navigator installs it; it needs no set-up of its own.
class BackAction : public QObject {
    Q_OBJECT

public:
    // Sent to a page right before the back action pops it. A page that accepts it has dealt with the
    // action itself and stays; one that ignores it (the default) is popped.
    class Request : public QEvent {
    public:
        Request();
        static QEvent::Type eventType();
    };

    // Installs the application's filter once; later calls do nothing.
    static void ensureInstalled();
    static bool isBackKey(const QKeyEvent* event);
    // Runs the back action as if it came from `origin`: true when a page handled it or was popped.
    static bool trigger(QWidget* origin);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;

    // The widget the key being delivered was first sent to (the address only identifies it).
    const QEvent* _keyEvent = nullptr;
    QPointer<QWidget> _keyOrigin;
};
