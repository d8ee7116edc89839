// The lock screen on a fake host: the time from the sixth PIN digit to the lock screen having closed
// and the page below being the top route again, the PIN check and the unlock's store write included.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonValue>
#include <QTest>

#include "await_task.h"
#include "fake_service_host.h"
#include "pages/security/lock_screen_page.h"
#include "platform/recording_haptics.h"
#include "services/auth_service.h"
#include "ui/navigator.h"

using testing_support::await;
using testing_support::spinUntil;

namespace {

// Stores the route's result in the shared slot, so the loop can poll closed->has_value() while the
// push is still pending; the shared pointer keeps the slot alive for as long as the task needs it.
QCoro::Task<> capture(QCoro::Task<QVariant> task, std::shared_ptr<std::optional<QVariant>> out) {
    *out = co_await std::move(task);
}

void BM_SixthDigitToUnlock(benchmark::State& state) {
    auto fake = std::make_unique<FakeServiceHost>();
    // Services are replaced and auth state reset before any use, and restored in reverse after the
    // loop.
    ServiceHost::setInstance(std::move(fake));
    AuthService::resetForTest();
    RecordingHaptics haptics;
    Haptics::setCurrent(&haptics);
    QWidget window;
    window.resize(480, 800);
    auto* navigator = new Navigator(&window);
    navigator->setGeometry(window.rect());
    auto* below = new QWidget();
    navigator->push(below);
    window.show();
    // The PIN is set once for all iterations.
    if (!await(AuthService::setPin(QStringLiteral("123456")))) {
        state.SkipWithError("the PIN could not be set");
    }
    for (auto _ : state) {
        // Creating and pushing the lock screen and typing the first five digits are left out of
        // the timing.
        state.PauseTiming();
        // Cleared so each new lock screen starts locked.
        AuthService::sessionUnlocked = false;
        // Guarded pointer, so the wait below sees null if the page is destroyed.
        QPointer<LockScreenPage> lock = new LockScreenPage(false);
        auto closed = std::make_shared<std::optional<QVariant>>();
        QCoro::Task<> running =
            capture(navigator->push(lock, RouteOptions{RouteTransition::None, true}), closed);
        if (!spinUntil([&] { return lock && lock->hasPin(); })) {
            state.SkipWithError("the lock screen did not read its state");
            break;
        }
        for (const int digit : {1, 2, 3, 4, 5}) {
            QTest::keyClick(lock, static_cast<Qt::Key>(Qt::Key_0 + digit));
        }
        state.ResumeTiming();
        QTest::keyClick(lock, Qt::Key_6);
        // Done only once the result has arrived and the page below is top again.
        const bool unlocked = spinUntil([&] { return closed->has_value() && navigator->top() == below; });
        state.PauseTiming();
        if (!unlocked || closed->value() != QVariant(true)) {
            state.SkipWithError("the right PIN did not unlock");
            break;
        }
        // Leftover events are handled with timing paused, so they do not spill into the next
        // measurement.
        QApplication::processEvents();
        state.ResumeTiming();
    }
    delete navigator;
    Haptics::setCurrent(nullptr);
    AuthService::resetForTest();
    ServiceHost::setInstance(nullptr);
}
// Wall time, since the wait spins the event loop; 20 iterations per repetition, with only the
// aggregates reported.
BENCHMARK(BM_SixthDigitToUnlock)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
