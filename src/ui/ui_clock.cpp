/*
 * Hands out the installed clock, or a QTimer-backed default created on first use.
 */
#include "ui/ui_clock.h"

#include <QTimer>

namespace {

class TimerClock final : public UiClock {
public:
    void singleShot(int ms, QObject* context, std::function<void()> callback) override {
        QTimer::singleShot(ms, context, std::move(callback));
    }
};

UiClock* installed = nullptr;

}  // namespace

UiClock& UiClock::current() {
    static TimerClock real;
    // Checked on each call, so setCurrent takes effect immediately.
    return installed != nullptr ? *installed : real;
}

void UiClock::setCurrent(UiClock* clock) {
    installed = clock;
}
