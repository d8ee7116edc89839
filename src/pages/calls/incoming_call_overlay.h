#pragma once

#include <QPointer>
#include <QWidget>

class QTimer;

class CallService;
class QVariantAnimation;

// The banner of a ringing call at the top of the window: a pulsing phone, the caller and the kind of
// call, and a red decline button. A tap elsewhere on it opens the call screen on the root navigator;
// dragging it up dismisses it while the call keeps ringing.
class IncomingCallBanner : public QWidget {
    Q_OBJECT
public:
    IncomingCallBanner(CallService* service, QWidget* parent = nullptr);

    void refresh();
    qreal pulse() const { return _pulse; }
    bool isPulsing() const;

signals:
    void opened();
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF declineRect() const;

    QPointer<CallService> _service;
    QVariantAnimation* _pulseCtrl;
    qreal _pulse = 1.0;
    QPoint _pressAt;
    int _dragUp = 0;
    bool _pressed = false;
};

// Shows the banner above every screen and dialog of `window` while a call rings and its banner is
// wanted; never above the lock screen (held until it is unlocked). `openCallPage` pushes the call
// screen on the root navigator.
class IncomingCallOverlay : public QWidget {
    Q_OBJECT
public:
    IncomingCallOverlay(QWidget* window, CallService* service);
    ~IncomingCallOverlay() override;

    IncomingCallBanner* banner() const { return _banner; }
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QPointer<CallService> _service;
    IncomingCallBanner* _banner;
    QTimer* _ringPoll = nullptr;
    int _listener = 0;
};
