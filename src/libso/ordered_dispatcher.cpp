#include "libso/ordered_dispatcher.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThreadPool>

#include <deque>
#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcOrdered, "corvane.socket.order")

namespace {

// What a worker reads for one body; written by the worker, read here only once it has posted back.
struct Reading {
    std::optional<GlobalEvent> event;
    bool done = false;
};

struct Entry {
    QByteArray body;
    std::shared_ptr<Reading> reading;  // null: read here when its turn comes
};

// What waits in the queue or goes to a worker outlives the caller's bytes. A view made with
// QByteArray::fromRawData has no allocation of its own (no capacity): it gets a copy; a body that owns
// its bytes is shared as it is.
QByteArray owned(const QByteArray& body) {
    return body.isEmpty() || body.capacity() > 0 ? body : QByteArray(body.constData(), body.size());
}

}  // namespace

struct OrderedDispatcher::State {
    Parse parse;
    Deliver deliver;
    qsizetype workerAbove = 0;
    std::deque<Entry> queue;

    // Never lets an exception out: a body that cannot be read is dropped, as a malformed one is.
    std::optional<GlobalEvent> read(const QByteArray& body) const {
        try {
            return parse(body);
        } catch (const std::exception& e) {
            qCDebug(lcOrdered) << "Dropping a body of" << body.size() << "bytes:" << e.what();
            return std::nullopt;
        }
    }

    // Hands on every body at the front whose reading is there. The entry leaves the queue before it
    // is handed on, so a handler that spins the event loop cannot hand it on twice.
    void drain() {
        while (!queue.empty()) {
            Entry& front = queue.front();
            std::optional<GlobalEvent> event;
            if (front.reading) {
                if (!front.reading->done) {
                    return;
                }
                event = std::move(front.reading->event);
            } else {
                event = read(front.body);
            }
            const QByteArray body = std::move(front.body);
            queue.pop_front();
            deliver(body, std::move(event));
        }
    }
};

OrderedDispatcher::OrderedDispatcher(Parse parse, Deliver deliver, qsizetype workerAboveBytes)
    : _state(std::make_shared<State>()) {
    _state->parse = std::move(parse);
    _state->deliver = std::move(deliver);
    _state->workerAbove = workerAboveBytes;
}

OrderedDispatcher::~OrderedDispatcher() = default;

std::size_t OrderedDispatcher::waiting() const {
    return _state->queue.size();
}

void OrderedDispatcher::feed(const QByteArray& body) {
    QCoreApplication* const home = QCoreApplication::instance();
    const bool large = body.size() > _state->workerAbove && home != nullptr;
    if (!large && _state->queue.empty()) {
        _state->deliver(body, _state->read(body));
        return;
    }
    Entry entry{owned(body), nullptr};
    if (large) {
        auto reading = std::make_shared<Reading>();
        entry.reading = reading;
        // The worker holds its own copy of the body and the parser and never touches the state,
        // which may end before it does; it only posts back to the application object.
        QThreadPool::globalInstance()->start(
            [reading, body = entry.body, parse = _state->parse, weak = std::weak_ptr<State>(_state), home] {
                std::optional<GlobalEvent> event;
                try {
                    event = parse(body);
                } catch (const std::exception& e) {
                    qCDebug(lcOrdered) << "Dropping a body of" << body.size() << "bytes:" << e.what();
                }
                QMetaObject::invokeMethod(
                    home,
                    [reading, weak, event = std::move(event)]() mutable {
                        reading->event = std::move(event);
                        reading->done = true;
                        if (const auto state = weak.lock()) {
                            state->drain();
                        }
                    },
                    Qt::QueuedConnection);
            });
    }
    _state->queue.push_back(std::move(entry));
}
