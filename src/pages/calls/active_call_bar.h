#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class CallService;

// A green strip with the peer's name while a call is outgoing or connected and the call screen is
// closed; it takes no space otherwise. A tap opens the call screen again without placing a call.
class ActiveCallBar : public QWidget {
    Q_OBJECT
public:
    explicit ActiveCallBar(QWidget* parent = nullptr);
    ~ActiveCallBar() override;

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Opens the call's screen over the window.
    void openCallPage();
    QPointer<CallService> _service;
    int _listener = 0;
    QTimer _refreshTimer;
};
