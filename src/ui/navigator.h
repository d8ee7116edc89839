#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <vector>

#include "ui/completer.h"
#include "ui/page_route.h"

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
    // Pops the top page with `result`; the first page is never popped (returns false).
    bool pop(const QVariant& result = {});
    // Pops every page above the first.
    void popUntilFirst();
    // Hands over the pages of the plain slide routes right above `page`, bottom first, and removes
    // their routes; each push completes with a null result. A route of another kind (a full-screen
    // dialog, the lock) ends the run and stays with everything above it. For a layout switch that
    // carries the open screens from one navigator to another.
    std::vector<QWidget*> takeAbove(const QWidget* page);
    // Puts pages that takeAbove handed over on top, bottom first, as plain slide routes that are in
    // place at once (the switch shows at once) and slide out when popped; nobody waits for their results.
    void adopt(const std::vector<QWidget*>& pages);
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

signals:
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool setSealed(const QWidget* page, bool sealed);

    struct Route {
        QPointer<QWidget> page;
        RouteOptions options;
        Completer<QVariant> result;
    };

    Completer<QVariant> pushRoute(QWidget* page, const RouteOptions& options, bool replaceTop,
                                  bool animated = true);
    Completer<QVariant> pushUnderLock(Route route, bool replaceTop);
    void removeRoute(const QObject* page);
    void animate(QWidget* moving, QWidget* below, RouteTransition transition, bool entering, bool dispose);
    void finishAnimation();
    void layoutResting();

    std::vector<Route> _routes;
    QPointer<QVariantAnimation> _animation;
    std::vector<QPointer<QWidget>> _leaving;
};
