#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "await_task.h"
#include "frame_bytes.h"
#include "libso/frame_parser.h"
#include "libso/ordered_dispatcher.h"

namespace {

// Bodies longer than four bytes are read on a worker. A body is its own event text; "bad" throws.
constexpr qsizetype kLimit = 4;

std::optional<GlobalEvent> readText(const QByteArray& body) {
    if (body.startsWith("bad")) {
        throw std::runtime_error("unreadable");
    }
    if (body.startsWith("drop")) {
        return std::nullopt;
    }
    return GlobalEvent{GlobalEventType::toastGeneral, QVariant::fromValue(QString::fromUtf8(body))};
}

struct Delivered {
    QStringList texts;
    QList<QThread*> threads;
};

std::unique_ptr<OrderedDispatcher> dispatcher(const std::shared_ptr<Delivered>& out,
                                              OrderedDispatcher::Parse parse = &readText) {
    return std::make_unique<OrderedDispatcher>(
        std::move(parse),
        [out](const QByteArray&, std::optional<GlobalEvent> event) {
            out->texts.append(event ? event->text() : QStringLiteral("(dropped)"));
            out->threads.append(QThread::currentThread());
        },
        kLimit);
}

}  // namespace

TEST(OrderedDispatcher, HandsBodiesOnInArrivalOrderOnItsOwnThread) {
    struct Case {
        const char* what;
        QStringList bodies;
        QStringList delivered;
        int handedOnAtOnce;  // before the event loop runs
    };
    const Case cases[] = {
        {"small ones go at once", {"a", "b", "c"}, {"a", "b", "c"}, 3},
        {"small ones wait behind a large one", {"a", "large-1", "b", "c"}, {"a", "large-1", "b", "c"}, 1},
        {"large ones keep their order",
         {"large-1", "large-2", "x", "large-3"},
         {"large-1", "large-2", "x", "large-3"},
         0},
        {"an unreadable or dropped body takes nothing with it",
         {"bad", "bad-large", "drop", "large-1", "z"},
         {"(dropped)", "(dropped)", "(dropped)", "large-1", "z"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto out = std::make_shared<Delivered>();
        auto d = dispatcher(out);
        for (const QString& body : c.bodies) {
            d->feed(body.toUtf8());
        }
        EXPECT_EQ(out->texts.size(), c.handedOnAtOnce);
        testing_support::drainEventsAndWorkers();
        EXPECT_EQ(out->texts, c.delivered);
        EXPECT_EQ(d->waiting(), 0u);
        for (QThread* t : out->threads) {
            EXPECT_EQ(t, QThread::currentThread());
        }
    }
}

TEST(OrderedDispatcher, ASlowReadHoldsBackOnlyWhatCameAfterIt) {
    QSemaphore mayEnd;
    const auto slow = [&](const QByteArray& body) {
        if (body == "large-slow") {
            mayEnd.acquire();
        }
        return readText(body);
    };
    auto out = std::make_shared<Delivered>();
    auto d = dispatcher(out, slow);
    d->feed("a");
    d->feed("large-slow");
    d->feed("b");
    testing_support::drainEvents();
    EXPECT_EQ(out->texts, QStringList{"a"});
    EXPECT_EQ(d->waiting(), 2u);
    mayEnd.release();
    testing_support::drainEventsAndWorkers();
    EXPECT_EQ(out->texts, (QStringList{"a", "large-slow", "b"}));
}

TEST(OrderedDispatcher, EndingWhileAWorkerReadsDropsWhatItBringsBack) {
    QSemaphore mayEnd;
    const auto slow = [&](const QByteArray& body) {
        mayEnd.acquire();
        return readText(body);
    };
    auto out = std::make_shared<Delivered>();
    auto d = dispatcher(out, slow);
    d->feed("large-1");
    d.reset();
    mayEnd.release();
    testing_support::drainEventsAndWorkers();
    EXPECT_TRUE(out->texts.isEmpty());
}

namespace {

// Delivered bodies compared byte by byte in this (instrumented) code, so that a body whose bytes are
// gone is reported by the address checker where it is read, not somewhere inside Qt.
struct CheckedBodies {
    std::vector<QByteArray> expected;
    std::vector<bool> intact;

    void check(const QByteArray& body) {
        const std::size_t i = intact.size();
        const QByteArray& want = i < expected.size() ? expected[i] : QByteArray();
        intact.push_back(
            body.size() == want.size() &&
            std::memcmp(body.constData(), want.constData(), static_cast<std::size_t>(body.size())) == 0);
    }
};

// A parse that holds a large body until the test lets it go, as a slow worker would.
struct HeldLargeRead {
    QSemaphore mayEnd;
    OrderedDispatcher::Parse parse() {
        return [this](const QByteArray& body) -> std::optional<GlobalEvent> {
            if (body.size() > OrderedDispatcher::kWorkerAboveBytes) {
                mayEnd.acquire();
            }
            return GlobalEvent{GlobalEventType::toastGeneral, QVariant()};
        };
    }
};

}  // namespace

// The event socket's path as the listener wires it: each read goes to the parser, which hands every
// body it completes to the dispatcher. A small body behind a large one that is still being read waits
// in the queue after the read that carried it (and the parser's copy of it) is gone.
TEST(OrderedDispatcher, ABodyWaitingBehindALargeOneKeepsItsOwnBytes) {
    const QByteArray large = "toastGeneral:" + QByteArray(200 * 1024, 'z');
    const QByteArray small = "toastGeneral:behind the large one";
    const QByteArray stream = continued(large, 65535) + frame(small);
    // What the caller keeps alive until everything is handed on.
    std::vector<QByteArray> kept;
    struct Case {
        const char* what;
        std::function<void(FrameParser&, std::vector<QByteArray>&)> feed;
    };
    const Case cases[] = {
        {"one read, the caller's temporary (as the listener reads the socket)",
         [&](FrameParser& parser, std::vector<QByteArray>&) {
             parser.feed(QByteArray(stream.constData(), stream.size()));
         }},
        {"two reads the caller keeps: the parser's own copy of its buffer goes",
         [&](FrameParser& parser, std::vector<QByteArray>& keep) {
             keep.push_back(stream.left(stream.size() - 5));
             keep.push_back(stream.right(5));
             parser.feed(keep[0]);
             parser.feed(keep[1]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kept.clear();
        HeldLargeRead held;
        CheckedBodies bodies{{large, small}, {}};
        OrderedDispatcher dispatcher(
            held.parse(), [&](const QByteArray& body, std::optional<GlobalEvent>) { bodies.check(body); });
        FrameParser parser([&](const QByteArray& body) { dispatcher.feed(body); });
        c.feed(parser, kept);
        EXPECT_EQ(dispatcher.waiting(), 2u);
        held.mayEnd.release();
        testing_support::drainEventsAndWorkers();
        EXPECT_EQ(bodies.intact, (std::vector<bool>{true, true}));
    }
}

// The same for any caller: a body that is only a view of the caller's bytes is copied when it has to
// wait, so the caller may reuse its buffer as soon as feed returns.
TEST(OrderedDispatcher, AViewThatWaitsIsCopiedBeforeFeedReturns) {
    HeldLargeRead held;
    const QByteArray large(OrderedDispatcher::kWorkerAboveBytes + 1, 'L');
    std::string buffer = "toastGeneral:mine";
    CheckedBodies bodies{{large, QByteArray::fromStdString(buffer)}, {}};
    OrderedDispatcher dispatcher(
        held.parse(), [&](const QByteArray& body, std::optional<GlobalEvent>) { bodies.check(body); });
    dispatcher.feed(large);
    dispatcher.feed(QByteArray::fromRawData(buffer.data(), static_cast<qsizetype>(buffer.size())));
    std::fill(buffer.begin(), buffer.end(), '#');
    held.mayEnd.release();
    testing_support::drainEventsAndWorkers();
    EXPECT_EQ(bodies.intact, (std::vector<bool>{true, true}));
}
