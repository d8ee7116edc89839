#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

// Test helpers: run the event loop until a task finishes or a condition holds. The deadline only
// guards against a hang; no assertion depends on how long anything took.
namespace testing_support {

inline constexpr int kHangGuardMs = 20000;

inline bool spinUntil(const std::function<bool()>& done, int guardMs = kHangGuardMs) {
    QDeadlineTimer deadline(guardMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Lets every event already posted run (one or more turns of the loop).
inline void drainEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

template <typename T>
T await(QCoro::Task<T> task) {
    std::optional<T> result;
    std::exception_ptr error;
    bool finished = false;
    auto chained = task.then(
        [&](T value) {
            result = std::move(value);
            finished = true;
        },
        [&](const std::exception&) {
            error = std::current_exception();
            finished = true;
        });
    if (!spinUntil([&] { return finished; })) {
        throw std::runtime_error("task did not finish");
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

inline void await(QCoro::Task<> task) {
    std::exception_ptr error;
    bool finished = false;
    auto chained = task.then([&]() { finished = true; },
                             [&](const std::exception&) {
                                 error = std::current_exception();
                                 finished = true;
                             });
    if (!spinUntil([&] { return finished; })) {
        throw std::runtime_error("task did not finish");
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace testing_support
