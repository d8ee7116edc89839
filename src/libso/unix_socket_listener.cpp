/*
 * Keeps one connection to the event socket, over a local socket or TCP. Each attempt drops the old
 * socket, raises _attempt and wires the new socket's signals to closures that carry that number,
 * so a signal from an older attempt does nothing. Once connected it sends the token frame and
 * starts the heartbeat; every failure goes through onFailure or scheduleReconnect, which drop the
 * socket and arm the one-shot reconnect timer. Received bytes go to the frame parser, then to the
 * ordered dispatcher, then to the event dispatcher. start waits on attemptFinished, which is
 * emitted when an attempt connects or fails while connecting.
 */
#include "libso/unix_socket_listener.h"

#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTcpSocket>

#include <qcoro/qcorosignal.h>

#include "libso/bridge_error.h"
#include "libso/event_dispatcher.h"

Q_LOGGING_CATEGORY(lcListener, "corvane.socket.listener")

void UnixSocketListener::SocketDeleter::operator()(QIODevice* socket) const {
    // Our slots go first so that closing the socket raises nothing more here.
    socket->disconnect();
    if (auto* local = qobject_cast<QLocalSocket*>(socket)) {
        local->abort();
    } else if (auto* tcp = qobject_cast<QAbstractSocket*>(socket)) {
        tcp->abort();
    }
    // Deletion is deferred because the deleter can run inside one of this socket's own signals, as
    // in errorOccurred leading to onFailure and then dropSocket.
    socket->deleteLater();
}

UnixSocketListener::UnixSocketListener(QObject* parent)
    : QObject(parent),
      _ordered(&EventDispatcher::parse, &EventDispatcher::deliver),
      _parser([this](const QByteArray& body) { _ordered.feed(body); }) {
    // The heartbeat repeats; the reconnect and connect time-outs fire once per start.
    _heartbeat.setSingleShot(false);
    _reconnect.setSingleShot(true);
    _connectTimeout.setSingleShot(true);
    connect(&_reconnect, &QTimer::timeout, this, &UnixSocketListener::connectSocket);
    connect(&_heartbeat, &QTimer::timeout, this, [this] {
        if (!_socket || !_socket->isOpen()) {
            return;
        }
        // A heartbeat has length 0, so the whole frame is the 4-byte header; a short or failed
        // write counts as a lost connection.
        if (_socket->write(FrameParser::header(kHeartbeatFrame, 0)) != 4) {
            const QString error = _socket->errorString();
            qCDebug(lcListener) << "Heartbeat write failed:" << error;
            _heartbeat.stop();
            scheduleReconnect(QStringLiteral("Heartbeat failed: ") + error);
        }
    });
    // _attempt is read when the timer fires, so onFailure accepts it; every path that ends an
    // attempt stops this timer first.
    connect(&_connectTimeout, &QTimer::timeout, this,
            [this] { onFailure(_attempt, QStringLiteral("Connect failed: timed out")); });
}

UnixSocketListener::~UnixSocketListener() = default;

UnixSocketListener& UnixSocketListener::instance() {
    // Runs for the life of the process.
    static auto* listener = new UnixSocketListener;
    return *listener;
}

QCoro::Task<> UnixSocketListener::start(QJsonObject socketInfo) {
    const QJsonValue address = socketInfo.value(QLatin1String("address"));
    if (!address.isString()) {
        throw BridgeError(QStringLiteral("The event socket has no address"));
    }
    const QString type = socketInfo.value(QLatin1String("type")).toString(QStringLiteral("unix"));
    const QString token = socketInfo.value(QLatin1String("token")).toString();
    // _stopped is read before it is cleared, so starting again after stop always makes a new
    // attempt, even with the same coordinates.
    const bool same = !_stopped && type == _type && token == _token && address.toString() == _address;
    _stopped = false;
    if (same && _state == State::connected) {
        co_return;
    }
    // With the same coordinates and an attempt in flight, no second attempt is made; the call only
    // waits for the current one.
    if (!(same && _state == State::connecting)) {
        _type = type;
        _token = token;
        _address = address.toString();
        _reconnect.stop();
        connectSocket();
    }
    // A synchronous failure in connectSocket, such as a malformed address, has already emitted
    // attemptFinished and left the state disconnected, so waiting then would never end.
    if (_state == State::connecting) {
        co_await qCoro(this, &UnixSocketListener::attemptFinished);
    }
}

void UnixSocketListener::stop() {
    _stopped = true;
    _reconnect.stop();
    _heartbeat.stop();
    _connectTimeout.stop();
    // Raising the counter turns every pending socket closure and the connect time-out into no-ops.
    ++_attempt;
    dropSocket();
    setState(State::disconnected);
}

void UnixSocketListener::connectSocket() {
    if (_stopped) {
        return;
    }
    dropSocket();
    const quint64 attempt = ++_attempt;
    setState(State::connecting);

    // The token's length must fit the 16-bit length field of the auth header.
    if (_token.toUtf8().size() > 0xFFFF) {
        onFailure(attempt, QStringLiteral("Connect failed: the token is too long"));
        return;
    }
    if (_type == QLatin1String("tcp")) {
        const qsizetype colon = _address.indexOf(QLatin1Char(':'));
        bool portOk = false;
        const uint port = colon < 0 ? 0 : _address.mid(colon + 1).toUInt(&portOk, 10);
        if (colon < 0 || !portOk || port == 0 || port > 0xFFFF) {
            onFailure(attempt, QStringLiteral("Connect failed: malformed address"));
            return;
        }
        auto* socket = new QTcpSocket;
        adopt(socket, attempt);
        connect(socket, &QTcpSocket::connected, this, [this, attempt] { onConnected(attempt); });
        // An error after the connection was made is reported as a socket error, not a failed
        // connect.
        connect(socket, &QTcpSocket::errorOccurred, this, [this, attempt, socket] {
            onFailure(attempt, (_state == State::connected ? QStringLiteral("Socket error: ")
                                                           : QStringLiteral("Connect failed: ")) +
                                   socket->errorString());
        });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, attempt] { onFailure(attempt, QStringLiteral("Connection closed by remote")); });
        socket->connectToHost(_address.left(colon), static_cast<quint16>(port));
    } else {
        auto* socket = new QLocalSocket;
        adopt(socket, attempt);
        connect(socket, &QLocalSocket::connected, this, [this, attempt] { onConnected(attempt); });
        connect(socket, &QLocalSocket::errorOccurred, this, [this, attempt, socket] {
            // The peer closing is reported as a remote close, as disconnected is.
            if (socket->error() == QLocalSocket::PeerClosedError) {
                onFailure(attempt, QStringLiteral("Connection closed by remote"));
                return;
            }
            onFailure(attempt, (_state == State::connected ? QStringLiteral("Socket error: ")
                                                           : QStringLiteral("Connect failed: ")) +
                                   socket->errorString());
        });
        connect(socket, &QLocalSocket::disconnected, this,
                [this, attempt] { onFailure(attempt, QStringLiteral("Connection closed by remote")); });
        socket->connectToServer(_address);
    }
    // The connect call can complete or fail synchronously, changing the attempt or state, so the
    // time-out is armed only if this attempt is still connecting.
    if (attempt == _attempt && _state == State::connecting) {
        _connectTimeout.start(_timing.connectTimeout);
    }
}

void UnixSocketListener::adopt(QIODevice* socket, quint64 attempt) {
    _socket.reset(socket);
    connect(socket, &QIODevice::readyRead, this, [this, attempt] {
        // Queued readyRead signals from a replaced socket are ignored.
        if (attempt == _attempt && _socket) {
            _parser.feed(_socket->readAll());
        }
    });
}

void UnixSocketListener::onConnected(quint64 attempt) {
    if (attempt != _attempt || !_socket) {
        return;
    }
    _connectTimeout.stop();
    const QByteArray token = _token.toUtf8();
    QByteArray auth = FrameParser::header(kAuthFrame, static_cast<quint16>(token.size()));
    auth.append(token);
    if (_socket->write(auth) != auth.size()) {
        onFailure(attempt, QStringLiteral("Connect failed: ") + _socket->errorString());
        return;
    }
    // The address is a path or host; the token never goes to the log.
    qCDebug(lcListener) << "Unix socket connected:" << _address;
    startHeartbeat();
    setState(State::connected);
    Q_EMIT attemptFinished();
}

void UnixSocketListener::onFailure(quint64 attempt, const QString& reason) {
    // wasConnecting is read before scheduleReconnect sets the state to disconnected.
    if (attempt != _attempt || _stopped) {
        return;
    }
    const bool wasConnecting = _state == State::connecting;
    scheduleReconnect(reason);
    if (wasConnecting) {
        Q_EMIT attemptFinished();
    }
}

void UnixSocketListener::scheduleReconnect(const QString& reason) {
    qCDebug(lcListener).noquote() << reason + QStringLiteral(". Reconnecting in 1s...");
    ++_attempt;  // late signals of the old socket are ignored
    _heartbeat.stop();
    _connectTimeout.stop();
    dropSocket();
    setState(State::disconnected);
    _reconnect.stop();
    _reconnect.start(_timing.reconnect);
}

void UnixSocketListener::startHeartbeat() {
    _heartbeat.stop();
    _heartbeat.start(_timing.heartbeat);
}

void UnixSocketListener::dropSocket() {
    // The parser's partial frame belongs to the old socket and must not be joined to the new
    // socket's bytes; the ordered dispatcher keeps its queue.
    _socket.reset();
    _parser.clear();
}

void UnixSocketListener::setState(State state) {
    if (_state != state) {
        _state = state;
        Q_EMIT stateChanged(state);
    }
}
