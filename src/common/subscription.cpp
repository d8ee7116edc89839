/*
 * Holds one cancel callback and runs it at most once: on cancel(), on destruction, or when a move
 * assignment replaces it.
 */
#include "common/subscription.h"

#include <utility>

Subscription::Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}

Subscription::~Subscription() {
    cancel();
}

// The exchange leaves the source empty, so its destructor runs nothing.
Subscription::Subscription(Subscription&& other) noexcept : _cancel(std::exchange(other._cancel, {})) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // The listener held so far is cancelled before this object takes over the other's.
        cancel();
        _cancel = std::exchange(other._cancel, {});
    }
    return *this;
}

void Subscription::cancel() {
    if (auto cancel = std::exchange(_cancel, {})) {
        cancel();
    }
}
