#pragma once

#include <QIODevice>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

#include "libso/frame_parser.h"
#include "libso/ordered_dispatcher.h"

// Keeps the connection to the core library's event socket: authenticates with the token, sends a
// heartbeat, reconnects after every failure, and adds every received event to the event bus.
class UnixSocketListener : public QObject {
    Q_OBJECT

public:
    enum class State { disconnected, connecting, connected };
    Q_ENUM(State)

    struct Timing {
        std::chrono::milliseconds heartbeat{5000};
        std::chrono::milliseconds reconnect{1000};
        std::chrono::milliseconds connectTimeout{5000};
    };

    static constexpr char kAuthFrame = 1;
    static constexpr char kHeartbeatFrame = 3;

    explicit UnixSocketListener(QObject* parent = nullptr);
    ~UnixSocketListener() override;

    // The listener of the process, started by the splash screen.
    static UnixSocketListener& instance();

    // Connects with {"type"?, "address", "token"?} and completes once the first attempt has ended,
    // connected or not. Throws BridgeError when "address" is missing or not text. Starting again with
    // the same coordinates while connected keeps the one connection.
    QCoro::Task<> start(QJsonObject socketInfo);
    // Closes the connection and stops reconnecting.
    void stop();

    void setTiming(Timing timing) { _timing = timing; }
    State state() const { return _state; }

Q_SIGNALS:
    void stateChanged(UnixSocketListener::State state);
    void attemptFinished();

private:
    void connectSocket();
    void adopt(QIODevice* socket, quint64 attempt);
    void onConnected(quint64 attempt);
    void onFailure(quint64 attempt, const QString& reason);
    void scheduleReconnect(const QString& reason);
    void startHeartbeat();
    void dropSocket();
    void setState(State state);

    struct SocketDeleter {
        void operator()(QIODevice* socket) const;
    };

    std::unique_ptr<QIODevice, SocketDeleter> _socket;
    QTimer _heartbeat;
    QTimer _reconnect;
    QTimer _connectTimeout;
    // Bodies already received are handed on in order even after the socket drops: nothing is lost.
    OrderedDispatcher _ordered;
    FrameParser _parser;
    Timing _timing;
    QString _type = QStringLiteral("unix");
    QString _token;
    QString _address;
    quint64 _attempt = 0;
    State _state = State::disconnected;
    bool _stopped = true;
};
