#pragma once

#include <QPointer>
#include <QWidget>

#include "common/subscription.h"
#include "widgets/connection_status_state.h"

class QVariantAnimation;
class Spinner;

// The chip in the conversation list's app bar showing the core library's connection state. It asks
// for the state when created and on every resume, and follows wsConnectStatus events in between; the
// tooltip names the last error and server node.
class ConnectionStatus : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionStatus(QWidget* parent = nullptr);
    ~ConnectionStatus() override;

    const ConnectionStatusState& state() const { return _state; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _refreshStatus();
    void _applyLook(ConnectionStatusState::Look previous);
    void paintChip(QPainter& painter, ConnectionStatusState::Look look, qreal opacity);

    ConnectionStatusState _state;
    Subscription _subscription;
    Spinner* _spinner;
    QVariantAnimation* _fade;
    ConnectionStatusState::Look _previousLook = ConnectionStatusState::Look::Ready;
};
