#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThread>

#include <memory>

#include "await_task.h"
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
