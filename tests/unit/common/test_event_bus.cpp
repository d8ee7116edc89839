/*
 * Checks the global event bus through its free functions. emitGlobalEvent queues an event,
 * drainEvents runs the queued turns, and listenGlobalEvents returns a Subscription that gets
 * events until it is cancelled or destroyed. Recorder subscribes in its member initializer and
 * logs each event's type and text, so its lifetime bounds what it sees. The tests cover delivery
 * order, no replay for late listeners, dropping queued deliveries on cancel, containing
 * exceptions, emitting from inside a listener, and the kinds of payload.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "await_task.h"
#include "common/event_bus.h"

using testing_support::drainEvents;

namespace {

// Because sub is declared after seen, seen exists before the listener can push into it, and the
// subscription is destroyed before seen is.
struct Recorder {
    std::vector<std::pair<GlobalEventType, QString>> seen;
    Subscription sub =
        listenGlobalEvents([this](const GlobalEvent& e) { seen.emplace_back(e.type, e.text()); });
};

}  // namespace

TEST(EventBus, DeliversInALaterTurnAndInOrder) {
    Recorder r;
    emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("one"));
    emitGlobalEvent(GlobalEventType::conversationUpdate, QStringLiteral("two"));
    // Emitting alone delivers nothing: listeners run only once the queue is drained.
    EXPECT_TRUE(r.seen.empty());
    drainEvents();
    ASSERT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(r.seen[0].second, QStringLiteral("one"));
    EXPECT_EQ(r.seen[1].second, QStringLiteral("two"));
}

TEST(EventBus, EveryListenerGetsEachEventOnce) {
    Recorder a;
    Recorder b;
    emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("x"));
    drainEvents();
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(b.seen.size(), 1u);
}

TEST(EventBus, NoReplayForLateListeners) {
    emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("before anyone"));
    drainEvents();
    // This event is queued before late subscribes and drained after it, yet the test requires late
    // not to get it.
    emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("queued before subscribing"));
    Recorder late;
    emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("after"));
    drainEvents();
    ASSERT_EQ(late.seen.size(), 1u);
    EXPECT_EQ(late.seen[0].second, QStringLiteral("after"));
}

TEST(EventBus, CancelledListenerGetsNothingAlreadyQueued) {
    Recorder r;
    emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("queued"));
    // Cancelling between emit and drain must drop a delivery that is already queued.
    r.sub.cancel();
    drainEvents();
    EXPECT_TRUE(r.seen.empty());

    // Heap-allocated so it can be destroyed between emit and drain; draining must not reach the
    // deleted recorder.
    auto* gone = new Recorder;
    emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("queued"));
    delete gone;  // destroying the subscription cancels it
    drainEvents();
}

TEST(EventBus, ListenerCancelledByAnEarlierListenerMissesThatEvent) {
    std::unique_ptr<Recorder> victim;
    // canceller subscribes first, so for each event it runs before victim's listener and destroys
    // victim. On the second event victim is already empty, and reset on an empty pointer does
    // nothing.
    Subscription canceller = listenGlobalEvents([&](const GlobalEvent&) { victim.reset(); });
    victim = std::make_unique<Recorder>();
    emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("a"));
    emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("b"));
    drainEvents();  // the sanitizer fails this test if the destroyed recorder were still called
    EXPECT_FALSE(victim);
}

TEST(EventBus, FailingListenerDoesNotStopOthers) {
    // This listener throws on every event, yet the recorder must still get both, so a throw is
    // contained to one listener and one event.
    Subscription thrower = listenGlobalEvents([](const GlobalEvent&) { throw std::runtime_error("boom"); });
    Recorder r;
    emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("1"));
    emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("2"));
    drainEvents();
    EXPECT_EQ(r.seen.size(), 2u);
}

TEST(EventBus, EventsRaisedWhileDeliveringComeInALaterTurn) {
    std::vector<QString> seen;
    Subscription s = listenGlobalEvents([&](const GlobalEvent& e) {
        seen.push_back(e.text());
        // Emitting from inside a listener queues echo behind second instead of delivering it in
        // place, so seen still holds only first here.
        if (e.text() == QStringLiteral("first")) {
            emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("echo"));
            EXPECT_EQ(seen.size(), 1u);
        }
    });
    emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("first"));
    emitGlobalEvent(GlobalEventType::toastGeneral, QStringLiteral("second"));
    drainEvents();
    EXPECT_EQ(seen, (std::vector<QString>{"first", "second", "echo"}));
}

// got is assigned whole each time, so the event with no payload replaces the earlier builder and
// leaves hasData() false.
TEST(EventBus, CarriesMapsAndPageBuilders) {
    GlobalEvent got;
    Subscription s = listenGlobalEvents([&](const GlobalEvent& e) { got = e; });
    emitGlobalEvent(GlobalEventType::pushRightPanel,
                    QVariant::fromValue(PageBuilder([](QWidget*) { return nullptr; })));
    drainEvents();
    EXPECT_EQ(got.type, GlobalEventType::pushRightPanel);
    EXPECT_TRUE(static_cast<bool>(got.builder()));
    emitGlobalEvent(GlobalEventType::appResumed);
    drainEvents();
    EXPECT_EQ(got.type, GlobalEventType::appResumed);
    EXPECT_FALSE(got.hasData());
}
