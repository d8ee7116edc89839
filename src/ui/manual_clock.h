#pragma once

#include <QPointer>
#include <vector>

#include "ui/ui_clock.h"

// A clock for tests: nothing fires until `advance` moves time past it. Installs itself while it lives.
class ManualClock final : public UiClock {
public:
    ManualClock();
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void singleShot(int ms, QObject* context, std::function<void()> callback) override;

    // Moves time forward, firing every due callback in time order (callbacks may schedule more).
    void advance(int ms);
    qint64 now() const { return _now; }
    int pending() const;

private:
    struct Entry {
        qint64 due;
        quint64 order;
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    qint64 _now = 0;
    quint64 _order = 0;
    std::vector<Entry> _entries;
};
