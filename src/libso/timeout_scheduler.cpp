#include "libso/timeout_scheduler.h"

#include <QTimer>

namespace {

class QtTimeoutScheduler : public TimeoutScheduler {
public:
    Handle schedule(std::chrono::milliseconds delay, std::function<void()> fire) override {
        // The timer is its own context: destroying it with the handle disconnects the callback.
        auto timer = std::make_shared<QTimer>();
        timer->setSingleShot(true);
        QTimer* raw = timer.get();
        QObject::connect(raw, &QTimer::timeout, raw, std::move(fire));
        raw->start(delay);
        return timer;
    }
};

}  // namespace

TimeoutScheduler::~TimeoutScheduler() = default;

std::shared_ptr<TimeoutScheduler> TimeoutScheduler::qtTimers() {
    return std::make_shared<QtTimeoutScheduler>();
}
