#pragma once

#include <QObject>

// Notes that a notification-closed signal has reached the client's connection.
class ClosedWatcher : public QObject {
    Q_OBJECT

public:
    bool closed = false;

public slots:
    void onClosed(uint /*id*/, uint /*reason*/) { closed = true; }
};
