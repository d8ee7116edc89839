/*
 * Stands in for a time-out scheduler that a test drives by hand. schedule records each requested
 * delay and keeps only a weak reference to each entry, so an entry nothing else still owns is
 * skipped and erased. advance moves the clock, then fires the earliest due entry again and again
 * until none is due, so entries are fired in order of their due time.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "libso/timeout_scheduler.h"

// A clock the test moves by hand: advance() fires every time-out that has come due, in order.
class ManualScheduler : public TimeoutScheduler {
public:
    Handle schedule(std::chrono::milliseconds delay, std::function<void()> fire) override {
        auto entry = std::make_shared<Entry>(Entry{_now + delay, std::move(fire)});
        _entries.push_back(entry);
        requested.push_back(delay);
        return entry;
    }

    void advance(std::chrono::milliseconds by) {
        _now += by;
        for (;;) {
            std::shared_ptr<Entry> due;
            for (auto& weak : _entries) {
                auto e = weak.lock();
                // Picks the earliest entry that is due and still has a callback; a fired entry has
                // had its callback emptied, so it is never picked twice.
                if (e && e->fire && e->at <= _now && (!due || e->at < due->at)) {
                    due = e;
                }
            }
            if (!due) {
                break;
            }
            // The callback is emptied before it runs, and each round rescans from scratch, so a
            // callback that schedules another time-out has it seen in the same advance.
            auto fire = std::exchange(due->fire, {});
            fire();
        }
        std::erase_if(_entries, [](const auto& w) { return w.expired(); });
    }

    std::vector<std::chrono::milliseconds> requested;

private:
    struct Entry {
        std::chrono::milliseconds at;
        std::function<void()> fire;
    };
    std::chrono::milliseconds _now{0};
    std::vector<std::weak_ptr<Entry>> _entries;
};
