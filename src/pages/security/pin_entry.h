#pragma once

#include <QList>
#include <QString>

// The digits typed on the lock screen, without pixels: at most six, none taken while a PIN is being
// checked, so a second submission can never start on top of the first.
class PinEntry {
public:
    static constexpr int kLength = 6;

    enum class Added { ignored, added, complete };

    // `complete` when this digit was the sixth: the caller submits pin() and calls setBusy(true).
    Added add(int digit);
    // False when nothing was removed (no digits, or busy).
    bool removeLast();
    // False while busy.
    bool clear();

    void setBusy(bool busy) { _busy = busy; }
    bool busy() const { return _busy; }
    int count() const { return static_cast<int>(_digits.size()); }
    QString pin() const;

private:
    QList<int> _digits;
    bool _busy = false;
};
