/*
 * Implements the application-wide bus as one process-lifetime QObject on the application thread.
 * add() hops to that thread when needed, stamps each event with a rising sequence number and posts
 * a single flush. flush() delivers the batch to every listener whose firstSequence is not after
 * the event. subscribe() records the next sequence as the listener's start, so events already
 * queued are skipped, and returns a Subscription whose cancel disables the listener and prunes it.
 */
#include "common/event_bus.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcBus, "corvane.bus")

namespace {

// One subscriber; a cleared active flag and handler mark it as cancelled until prune removes it.
struct Listener {
    std::function<void(const GlobalEvent&)> handler;
    std::uint64_t firstSequence = 0;
    bool active = true;
};

struct Queued {
    std::uint64_t sequence;
    GlobalEvent event;
};

// Lives on the thread of the application object; events from other threads are posted to it.
class EventBus : public QObject {
public:
    // Created on first use; if no application object exists yet, the bus stays on the calling
    // thread.
    static EventBus& instance() {
        // Owned for the life of the process; the bus is never closed.
        static EventBus* bus = [] {
            auto* b = new EventBus;
            if (auto* app = QCoreApplication::instance()) {
                b->moveToThread(app->thread());
            }
            return b;
        }();
        return *bus;
    }

    void add(GlobalEvent event) {
        if (QThread::currentThread() != thread()) {
            // Re-posts the call to the bus's thread so that only one thread touches the queue and
            // the sequence counter.
            QMetaObject::invokeMethod(
                this, [this, event = std::move(event)]() mutable { add(std::move(event)); },
                Qt::QueuedConnection);
            return;
        }
        _queue.push_back({_nextSequence++, std::move(event)});
        // Only one flush is posted per batch: every event added before it runs shares it.
        if (!_flushPosted) {
            _flushPosted = true;
            QMetaObject::invokeMethod(this, &EventBus::flush, Qt::QueuedConnection);
        }
    }

    Subscription subscribe(std::function<void(const GlobalEvent&)> handler) {
        auto listener = std::make_shared<Listener>();
        listener->handler = std::move(handler);
        // With _nextSequence at 7, this listener gets events 7 onward and skips queued events 0 to
        // 6.
        listener->firstSequence = _nextSequence;
        _listeners.push_back(listener);
        std::weak_ptr<Listener> weak = listener;
        QPointer<EventBus> self = this;
        // The weak pointer and the guarded pointer let the subscription outlive the listener
        // record or the bus without dangling.
        return Subscription([self, weak] {
            if (auto l = weak.lock()) {
                l->active = false;
                l->handler = nullptr;
            }
            if (self) {
                self->prune();
            }
        });
    }

private:
    void flush() {
        _flushPosted = false;
        // Events added by listeners during this flush wait for the next turn, which keeps every
        // delivery "later" than its emit.
        std::deque<Queued> batch;
        batch.swap(_queue);
        for (const auto& queued : batch) {
            const auto listeners = _listeners;  // a handler may subscribe or cancel while we deliver
            for (const auto& listener : listeners) {
                // Because active is checked for each event, a listener cancelled during this flush
                // is skipped for the remaining events.
                if (!listener->active || queued.sequence < listener->firstSequence) {
                    continue;
                }
                // A throwing handler is logged, and delivery goes on to the next listener.
                try {
                    auto handler = listener->handler;  // keep it alive even if it cancels itself
                    handler(queued.event);
                } catch (const std::exception& e) {
                    qCWarning(lcBus) << "Listener failed on" << globalEventTypeText(queued.event.type) << ":"
                                     << e.what();
                } catch (...) {
                    qCWarning(lcBus) << "Listener failed on" << globalEventTypeText(queued.event.type);
                }
            }
        }
    }

    void prune() {
        // Erasing drops the bus's shared_ptr; a running flush's copy of the list keeps the record
        // alive until that flush finishes.
        std::erase_if(_listeners, [](const auto& l) { return !l->active; });
    }

    std::vector<std::shared_ptr<Listener>> _listeners;
    std::deque<Queued> _queue;
    std::uint64_t _nextSequence = 0;
    bool _flushPosted = false;
};

}  // namespace

void emitGlobalEvent(GlobalEventType type, QVariant data) {
    EventBus::instance().add(GlobalEvent{type, std::move(data)});
}

Subscription listenGlobalEvents(std::function<void(const GlobalEvent&)> handler) {
    return EventBus::instance().subscribe(std::move(handler));
}
