#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// SIGTERM (a desktop's logout, a service manager) and SIGINT (Ctrl+C in a terminal) end a process at
// once by default, without the application's own close: nothing is stopped in order. While an object
// of this class lives, either signal instead raises `requested` on the thread that made it, so the
// caller can close the window the way its close button does. A second signal while that close runs
// ends the process as before, so a close that hangs can still be ended.
class TerminationSignal : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

    // False when the signals could not be taken over; they then keep their default action.
    bool installed() const { return _installed; }
    // On a request, closes `window` as its close button does and leaves the event loop, also when a
    // window of the application's own is still open.
    void closeOnRequest(QWidget* window);

Q_SIGNALS:
    void requested(int signalNumber);

private:
    void readPending();

    QSocketNotifier* _notifier = nullptr;
    bool _installed = false;
};
