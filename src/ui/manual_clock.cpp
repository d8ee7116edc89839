/*
 * Keeps a fake time in milliseconds and a list of scheduled callbacks, and installs itself as the
 * current UiClock for as long as it lives. advance fires entries in due order, with ties going to
 * the earlier scheduled, skipping any whose context is gone.
 */
#include "ui/manual_clock.h"

#include <algorithm>

ManualClock::ManualClock() {
    UiClock::setCurrent(this);
}

ManualClock::~ManualClock() {
    UiClock::setCurrent(nullptr);
}

void ManualClock::singleShot(int ms, QObject* context, std::function<void()> callback) {
    // A negative delay counts as zero. _order keeps entries due at the same time in the order they
    // were scheduled.
    _entries.push_back(Entry{_now + std::max(ms, 0), _order++, context, std::move(callback)});
}

int ManualClock::pending() const {
    // Entries whose context is destroyed are not counted, though they stay in the list until
    // advance passes them.
    return static_cast<int>(
        std::count_if(_entries.begin(), _entries.end(), [](const Entry& e) { return !e.context.isNull(); }));
}

void ManualClock::advance(int ms) {
    const qint64 target = _now + ms;
    for (;;) {
        auto next = std::min_element(_entries.begin(), _entries.end(), [](const Entry& a, const Entry& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == _entries.end() || next->due > target) {
            break;
        }
        // The entry is moved out and erased before its callback runs, so new entries can't upset
        // the search. A callback at 10 that schedules 5 more fires again at 15 within advance(20).
        Entry e = std::move(*next);
        _entries.erase(next);
        _now = e.due;
        if (!e.context.isNull()) {
            e.callback();
        }
    }
    _now = target;
}
