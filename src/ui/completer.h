#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

// A one-shot result that a coroutine can co_await: the toolkit's routes and dialogs complete it when they
// close. Completing twice keeps the first value. Copies share one state.
template <typename T>
class Completer {
public:
    Completer() : _state(std::make_shared<State>()) {}

    bool isCompleted() const { return _state->value.has_value(); }

    // Stores the value and resumes the waiting coroutine, if any, before returning.
    void complete(T value) const {
        if (_state->value) {
            return;
        }
        _state->value = std::move(value);
        if (auto waiter = std::exchange(_state->waiter, {})) {
            waiter.resume();
        }
    }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<typename Completer::State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
            T await_resume() { return *state->value; }
        };
        return Awaiter{_state};
    }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> _state;
};
