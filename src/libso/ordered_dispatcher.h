#pragma once

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "common/global_event.h"

// Hands the bodies of received frames on as events in the order they arrived. A body above the
// size limit (a reply of thousands of records) is read on the shared thread pool, so that reading it
// does not hold the UI thread for a whole turn; the bodies behind it wait for it. Smaller bodies
// with nothing ahead of them are read and handed on at once, as they arrive.
// Used on the application's thread only: the worker posts its result back to the application object,
// and a result that comes back after the dispatcher ended is dropped.
class OrderedDispatcher {
public:
    using Parse = std::function<std::optional<GlobalEvent>(const QByteArray& body)>;
    using Deliver = std::function<void(const QByteArray& body, std::optional<GlobalEvent> event)>;

    static constexpr qsizetype kWorkerAboveBytes = 128 * 1024;

    // `parse` must be safe to run on any thread; `deliver` runs on the application's thread only.
    OrderedDispatcher(Parse parse, Deliver deliver, qsizetype workerAboveBytes = kWorkerAboveBytes);
    ~OrderedDispatcher();
    OrderedDispatcher(const OrderedDispatcher&) = delete;
    OrderedDispatcher& operator=(const OrderedDispatcher&) = delete;

    // A body that has to wait is kept with bytes of its own: the caller's may go when feed returns.
    void feed(const QByteArray& body);
    // Bodies received but not yet handed on.
    std::size_t waiting() const;

private:
    struct State;
    std::shared_ptr<State> _state;
};
