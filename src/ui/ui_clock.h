#pragma once

#include <QObject>
#include <functional>

// The source of the toolkit's timers. Widgets schedule their timed steps (a capsule's display time, the
// end of an exit animation) through it, so tests can replace it with a clock they advance by hand.
class UiClock {
public:
    virtual ~UiClock() = default;

    // Runs `callback` once after `ms`, unless `context` is destroyed first.
    virtual void singleShot(int ms, QObject* context, std::function<void()> callback) = 0;

    // The clock in use; a clock backed by QTimer unless a test installed another.
    static UiClock& current();
    // Installs `clock` (not owned; nullptr restores the real clock).
    static void setCurrent(UiClock* clock);
};
