#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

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

// While it lives, the longest stretch the current thread's event loop worked without going back to
// wait for events: how long that thread could not have answered the user (benchmarks report it).
class LongestTurn {
public:
    LongestTurn() : _dispatcher(QAbstractEventDispatcher::instance()) {
        _awake = QObject::connect(_dispatcher, &QAbstractEventDispatcher::awake, [this] { _turn.start(); });
        _blocking = QObject::connect(_dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] {
            if (_turn.isValid()) {
                _longestNs = std::max(_longestNs, _turn.nsecsElapsed());
                _turn.invalidate();
            }
        });
    }
    ~LongestTurn() {
        QObject::disconnect(_awake);
        QObject::disconnect(_blocking);
    }
    LongestTurn(const LongestTurn&) = delete;
    LongestTurn& operator=(const LongestTurn&) = delete;
    double longestMs() const { return static_cast<double>(_longestNs) / 1e6; }

private:
    QAbstractEventDispatcher* _dispatcher;
    QMetaObject::Connection _awake;
    QMetaObject::Connection _blocking;
    QElapsedTimer _turn;
    qint64 _longestNs = 0;
};

// While it lives, how many events of one type an object has received (a widget's paints, say).
class EventCounter : public QObject {
public:
    EventCounter(QObject* watched, QEvent::Type type) : _type(type) { watched->installEventFilter(this); }
    int count() const { return _count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == _type) {
            ++_count;
        }
        return false;
    }

private:
    QEvent::Type _type;
    int _count = 0;
};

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
