#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

#include "common/subscription.h"

class AnimatedPressButton;
class CallService;
class CallVideoView;
class GeneralAvatar;
class QLabel;
class QHBoxLayout;
class QVariantAnimation;

// The full-screen view of the one call: places it when opened for that, shows the peer or the video,
// the status and the elapsed time, and the buttons. It follows the service and closes itself (its
// own route only) when the call ends; leaving it with the back action keeps the call going.
class CallPage : public QWidget {
    Q_OBJECT
public:
    CallPage(QString peerId, QString peerName, bool isVideo, bool isIncoming, bool isResume,
             QWidget* parent = nullptr);
    ~CallPage() override;

    qint64 elapsedSeconds() const { return _elapsedSeconds; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void onServiceChanged();
    void startTicker();
    // Removes this page's own route, after the current turn of the event loop.
    void close(const QString& error = {});
    AnimatedPressButton* button(const QString& name, int size, std::function<void()> onTap);
    // The peer's picture as his chat's header shows it, read again when his profile changes.
    QCoro::Task<> _refreshPeerAvatar();
    void showAvatar(const QString& address);

    QString _peerId;
    QString _peerName;
    bool _isVideo;
    bool _isIncoming;
    bool _isResume;
    QPointer<CallService> _service;
    int _listener = 0;
    QTimer _ticker;
    qint64 _elapsedSeconds = 0;
    bool _closing = false;
    QVariantAnimation* _acceptPulse = nullptr;
    QPointer<AnimatedPressButton> _accept;  // while the call rings; the pulse runs only then
    std::optional<Subscription> _events;

    QWidget* _collapse = nullptr;
    GeneralAvatar* _avatar = nullptr;
    QWidget* _identity = nullptr;
    QLabel* _name = nullptr;
    QLabel* _status = nullptr;
    CallVideoView* _remote = nullptr;
    CallVideoView* _local = nullptr;
    QHBoxLayout* _buttons = nullptr;
    QWidget* _buttonRow = nullptr;
    QString _shownButtons;
};
