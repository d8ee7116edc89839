#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

// Test helpers: run the event loop until a task finishes or a condition holds. The deadline only
// guards against a hang; no assertion depends on how long anything took.
namespace testing_support {

inline constexpr int kHangGuardMs = 20000;

// The thread sleeps between looks: processEvents with a time limit never blocks (it drops
// WaitForMoreEvents), so a loop of it keeps a core busy and starves the other processes a test waits
// for. What another thread or process changes may post nothing to this loop; a short tick wakes it to
// look again.
inline bool spinUntil(const std::function<bool()>& done, int guardMs = kHangGuardMs) {
    QDeadlineTimer deadline(guardMs);
    if (done()) {
        return true;
    }
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(2);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for `ms` milliseconds, asleep whenever nothing is due.
inline void runEventLoopFor(int ms) {
    spinUntil([] { return false; }, ms);
}

// Lets every event already posted run (one or more turns of the loop).
inline void drainEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// As drainEvents, but first lets the work handed to the shared thread pool finish, round by round,
// so that what it posted back (a caller resuming after its reply was read) runs too.
inline void drainEventsAndWorkers() {
    do {
        QThreadPool::globalInstance()->waitForDone();
        drainEvents();
    } while (QThreadPool::globalInstance()->activeThreadCount() > 0);
}

// The CPU time the calling thread has used, in nanoseconds: what a measure of its work reads, so that
// other processes taking the cores away do not count.
inline qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Runs the current thread's event loop until `done` holds, one non-blocking turn at a time, and gives
// the longest turn in milliseconds of the thread's own CPU time: how long that thread worked without
// being able to answer the user. (The GLib dispatcher Qt uses here announces no wait before it blocks,
// so its signals cannot tell a turn from a wait.) Between turns the thread naps briefly instead of
// blocking; nullopt when `done` never held.
inline std::optional<double> spinMeasuringTurns(const std::function<bool()>& done,
                                                int guardMs = kHangGuardMs) {
    QDeadlineTimer deadline(guardMs);
    qint64 longestNs = 0;
    while (!done()) {
        if (deadline.hasExpired()) {
            return std::nullopt;
        }
        const qint64 start = threadCpuNs();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestNs = std::max(longestNs, threadCpuNs() - start);
        QThread::usleep(100);
    }
    return static_cast<double>(longestNs) / 1e6;
}

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// What opening a screen costs the thread that shows it, in its CPU time: how long `open` (build, show,
// first paint) held it at once, then the longest turn of its event loop until `ready` holds, `done` (the last
// paint, say) included. Each figure is appended to its list; false when the screen never got ready.
inline bool measureOpening(const std::function<void()>& open, const std::function<bool()>& ready,
                           const std::function<void()>& done, std::vector<double>& openMs,
                           std::vector<double>& longestTurnMs) {
    qint64 start = threadCpuNs();
    open();
    openMs.push_back(static_cast<double>(threadCpuNs() - start) / 1e6);
    const std::optional<double> longest = spinMeasuringTurns(ready);
    if (!longest) {
        return false;
    }
    start = threadCpuNs();
    done();
    longestTurnMs.push_back(std::max(*longest, static_cast<double>(threadCpuNs() - start) / 1e6));
    return true;
}

namespace detail {

template <typename T>
struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool finished = false;
};

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T>* out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            out->value = co_await std::move(task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finished = true;
}

}  // namespace detail

// Runs the event loop until the task ends; returns its value or rethrows its exception.
template <typename T = void>
T await(QCoro::Task<T> task) {
    detail::Outcome<T> out;
    auto running = detail::capture(std::move(task), &out);
    if (!spinUntil([&] { return out.finished; })) {
        throw std::runtime_error("task did not finish");
    }
    if (out.error) {
        std::rethrow_exception(out.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*out.value);
    }
}

}  // namespace testing_support
