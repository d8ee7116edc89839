/*
 * Each textChanged bumps a generation counter and schedules a 300 ms single shot on UiClock that
 * only searches if the counter is unchanged; cancel and an empty query bump or clear likewise.
 */
#include "pages/shell/search_debouncer.h"

#include "ui/ui_clock.h"

SearchDebouncer::SearchDebouncer(QObject* parent) : QObject(parent) {}

void SearchDebouncer::textChanged(const QString& text) {
    const quint64 generation = ++_generation;
    _query = text.trimmed();
    if (_query.isEmpty()) {
        _pending = false;
        emit cleared();
        return;
    }
    _pending = true;
    UiClock::current().singleShot(kDelayMs, this, [this, generation] {
        // A wait overtaken by a later change (or a cancel) does nothing.
        if (generation != _generation) {
            return;
        }
        _pending = false;
        emit searchRequested(_query);
    });
}

void SearchDebouncer::cancel() {
    ++_generation;
    _pending = false;
}
