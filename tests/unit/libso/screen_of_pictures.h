#pragma once

#include <benchmark/benchmark.h>

#include <QList>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

#include "await_task.h"

namespace testing_support {

// A benchmark of a screen of `count` picture views made by `make`, built, shown and painted, then
// waited for until `shown` holds for every view. Reports how long the GUI thread was held at once while
// the screen opened, the longest turn of its event loop until every picture showed, and, as
// "sync_decode_ms", what `decodeOnGuiThread` takes (run outside the timing): the same pictures read on
// the GUI thread. `fresh` empties the caches before each screen.
template <typename View>
void measureScreenOfPictures(benchmark::State& state, int count, const std::function<View*(int)>& make,
                             const std::function<bool(const View*)>& shown,
                             const std::function<void()>& fresh,
                             const std::function<void()>& decodeOnGuiThread) {
    std::vector<double> openMs, turnMs, syncMs;
    // The screen opens inside a window that already stands, as a page does.
    QWidget window;
    window.resize(600, 800);
    window.show();
    drainEvents();
    for (auto _ : state) {
        fresh();
        QWidget screen(&window);
        QList<View*> views;
        if (!measureOpening(
                [&] {
                    screen.resize(600, 800);
                    auto* column = new QVBoxLayout(&screen);
                    for (int i = 0; i < count; ++i) {
                        views.append(make(i));
                        column->addWidget(views.last());
                    }
                    screen.show();
                    screen.repaint();
                },
                [&] { return std::all_of(views.cbegin(), views.cend(), shown); }, [&] { screen.repaint(); },
                openMs, turnMs)) {
            state.SkipWithError("the pictures never showed");
            break;
        }
        state.PauseTiming();
        const qint64 start = threadCpuNs();
        decodeOnGuiThread();
        syncMs.push_back(static_cast<double>(threadCpuNs() - start) / 1e6);
        state.ResumeTiming();
    }
    state.counters["open_block_ms"] = median(openMs);
    state.counters["longest_turn_ms"] = median(turnMs);
    state.counters["sync_decode_ms"] = median(syncMs);
}

}  // namespace testing_support
