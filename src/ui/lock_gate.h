#pragma once

#include <QPointer>
#include <QWidget>

// The curtain the application lock draws over its window. While it is up, the lock page is the top
// of everything in that window: dialogs, sheets and toasts open at that moment are hidden under it
// (and shown again when it comes down), pages the screens below push go under it, entries they open
// stay hidden, and any stacked container that holds the lock page shows the lock page's branch.
// One lock exists per process; a second raise replaces the first.
class LockGate {
public:
    static bool isUp() { return !_page.isNull(); }
    static QWidget* page() { return _page; }

    // Puts `lockPage` (already in its navigator) above everything in its window.
    static void raise(QWidget* lockPage);
    // Shows again what raise() hid; does nothing when the gate is down.
    static void lower();

    // True when `widget` lies in the locked window and is not the lock page or inside it: what such
    // a widget opens must stay under the lock.
    static bool covers(const QWidget* widget);

    // Keeps `entry` hidden until the gate comes down (an overlay entry opened under the lock).
    static void hideUntilLowered(QWidget* entry);

private:
    static inline QPointer<QWidget> _page;
};
