#pragma once

#include <chrono>
#include <functional>
#include <memory>

// Schedules one-shot time-outs. The real one runs on Qt timers; tests put a hand-driven clock in its
// place so that no test waits for real time.
class TimeoutScheduler {
public:
    // Dropping the handle cancels the time-out.
    using Handle = std::shared_ptr<void>;

    virtual ~TimeoutScheduler();
    virtual Handle schedule(std::chrono::milliseconds delay, std::function<void()> fire) = 0;

    // Qt timers on the calling thread's event loop.
    static std::shared_ptr<TimeoutScheduler> qtTimers();
};
