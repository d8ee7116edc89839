#pragma once

#include <qcoro/qcorotask.h>
#include <QVariant>
#include <functional>

class QWidget;

// Screens never push each other directly: these decide where a new screen goes.

// The window may use its wide three-column layout: the layout switch is on (an absent switch counts as
// on) and the window is at least 900 px wide.
bool isWideLayout(const QWidget* context);

// Opens `page` (ownership taken). Narrow layout, or a caller inside a nested navigator (the right
// panel): pushed on the nearest navigator, answering the popped result. Wide layout from the root
// navigator: handed to the right panel, answering null at once.
QCoro::Task<QVariant> pushPage(QWidget* context, QWidget* page);

// Puts `page` in place of the nearest navigator's current page, answering its popped result.
QCoro::Task<QVariant> replacePage(QWidget* context, QWidget* page);

// A screen factory for the right panel: builds (here: hands over) the page for the widget that asks.
using RightPanelBuilder = std::function<QWidget*(QWidget* context)>;

// What navigation needs from outside: the stored layout switch and the way to reach the home
// screen's right panel (the pushRightPanel event). Installed at start-up; tests install their own.
struct NavigationSources {
    std::function<bool()> layoutSwitch;
    std::function<void(RightPanelBuilder)> pushRightPanel;
};
void setNavigationSources(NavigationSources sources);

inline constexpr int kWideLayoutMinWidth = 900;
