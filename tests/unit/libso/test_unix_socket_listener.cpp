/*
 * Tests UnixSocketListener against FakeCoreServer, a QLocalServer in a temporary directory that
 * keeps every byte each client sends. Each test starts the listener with an info object holding
 * type, address and token. It then spins the event loop until the expected bytes reach the server,
 * or until events arrive through the listenGlobalEvents subscription. The cases cover the token
 * frame, heartbeats, ordering across split reads, large bodies, reconnection, repeated starts, a
 * missing server and TCP addresses.
 */
#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "await_task.h"
#include "common/event_bus.h"
#include "frame_bytes.h"
#include "libso/bridge_error.h"
#include "libso/unix_socket_listener.h"

using namespace std::chrono_literals;
using testing_support::await;
using testing_support::spinUntil;

namespace {

// The core library's side of the socket: accepts connections and records what each one sent.
class FakeCoreServer {
public:
    // The socket file lives inside the temporary directory, so each server gets a fresh path.
    FakeCoreServer() {
        _path = _dir.path() + QStringLiteral("/ev.sock");
        _server.listen(_path);
        QObject::connect(&_server, &QLocalServer::newConnection, [this] {
            // Takes every pending connection. The index is fixed at accept time, so
            // received[index] always pairs with clients[index], and the lambda captures that index
            // rather than an element of a vector that push_back may move.
            while (auto* s = _server.nextPendingConnection()) {
                const int index = static_cast<int>(clients.size());
                clients.push_back(s);
                received.push_back({});
                QObject::connect(s, &QLocalSocket::readyRead,
                                 [this, s, index] { received[index] += s->readAll(); });
            }
        });
    }

    QJsonObject info(const QString& token = QStringLiteral("secret-token")) const {
        return {{"type", "unix"}, {"address", _path}, {"token", token}};
    }
    // The newest connection, which after a reconnect is the listener's current one; null before
    // any client arrives.
    QLocalSocket* last() const { return clients.empty() ? nullptr : clients.back(); }
    // The listener may see its connection before the server has accepted it.
    bool waitForClients(std::size_t n) {
        return spinUntil([&] { return clients.size() >= n; });
    }
    // Writes to the newest client and flushes; tests then spin on bytesToWrite to keep the two
    // sends apart.
    void send(const QByteArray& bytes) {
        last()->write(bytes);
        last()->flush();
    }
    // Disconnects every client, so the listener sees the core close its side.
    void closeAll() {
        for (auto* c : clients) {
            c->disconnectFromServer();
        }
    }

    // Parallel vectors: clients[i] sent received[i].
    std::vector<QLocalSocket*> clients;
    std::vector<QByteArray> received;

private:
    // _dir is declared first, so it exists before _path and _server are built and is removed only
    // after the server is destroyed.
    QTemporaryDir _dir;
    QString _path;
    QLocalServer _server;
};

class ListenerTest : public ::testing::Test {
protected:
    // Short heartbeat and reconnect intervals keep the tests quick, and every published event is
    // collected in events.
    void SetUp() override {
        listener.setTiming({.heartbeat = 50ms, .reconnect = 20ms, .connectTimeout = 2000ms});
        subscription = listenGlobalEvents([this](const GlobalEvent& e) { events.push_back(e); });
    }
    // Stopping here ends reconnect attempts before the members are destroyed; listener is declared
    // after server, so it is destroyed first.
    void TearDown() override { listener.stop(); }

    FakeCoreServer server;
    UnixSocketListener listener;
    std::vector<GlobalEvent> events;
    Subscription subscription;
};

}  // namespace

TEST_F(ListenerTest, AuthenticatesWithTheTokenFirst) {
    await(listener.start(server.info()));
    EXPECT_EQ(listener.state(), UnixSocketListener::State::connected);
    // 16 bytes are the 4-byte header plus the 12-byte token, and the header's last byte, 0x0c, is
    // that 12.
    ASSERT_TRUE(spinUntil([&] { return !server.received.empty() && server.received[0].size() >= 16; }));
    EXPECT_TRUE(server.received[0].startsWith(QByteArray("\x01\x00\x00\x0c", 4) + "secret-token"));
}

// 300 bytes of token make the header's bytes 2 and 3 read 1 and 44, since 1 * 256 + 44 = 300; the
// token starts at offset 4, 304 bytes in all.
TEST_F(ListenerTest, LongTokenAnnouncesItsLength) {
    const QString token(300, QLatin1Char('t'));
    await(listener.start(server.info(token)));
    ASSERT_TRUE(spinUntil([&] { return !server.received.empty() && server.received[0].size() >= 304; }));
    const QByteArray& got = server.received[0];
    EXPECT_EQ(static_cast<unsigned char>(got[2]), 1);
    EXPECT_EQ(static_cast<unsigned char>(got[3]), 44);
    EXPECT_EQ(got.mid(4, 300), token.toUtf8());
}

TEST_F(ListenerTest, EmptyTokenSendsAHeaderAlone) {
    // An empty token still sends the 4-byte header, with a length of 0.
    await(listener.start(server.info(QString())));
    ASSERT_TRUE(spinUntil([&] { return !server.received.empty() && server.received[0].size() >= 4; }));
    EXPECT_EQ(server.received[0].left(4), QByteArray("\x01\x00\x00\x00", 4));
}

TEST_F(ListenerTest, SendsHeartbeats) {
    await(listener.start(server.info(QString())));
    const QByteArray beat("\x03\x00\x00\x00", 4);
    // Two heartbeat frames within the 50 ms interval show beats repeat rather than going out once.
    ASSERT_TRUE(spinUntil([&] { return !server.received.empty() && server.received[0].count(beat) >= 2; }));
}

TEST_F(ListenerTest, DeliversEventsInOrderAcrossSplitReads) {
    await(listener.start(server.info()));
    ASSERT_TRUE(server.waitForClients(1));
    // The "stop:" frame yields no event, so the third event is the 70000-byte body sent in
    // 65535-byte pieces.
    const QByteArray stream = frame("conversationUpdate:1") + frame("stop:") + frame("toastGeneral:two") +
                              continued("toastGeneral:" + QByteArray(70000, 'z'), 65535);
    // The first three bytes end mid-header; waiting for them to drain before the rest forces a
    // split read that the parser must join.
    server.send(stream.left(3));
    ASSERT_TRUE(spinUntil([&] { return server.last()->bytesToWrite() == 0; }));
    server.send(stream.mid(3));
    ASSERT_TRUE(spinUntil([&] { return events.size() >= 3; }));
    EXPECT_EQ(events[0].type, GlobalEventType::conversationUpdate);
    EXPECT_EQ(events[0].text(), QStringLiteral("1"));
    EXPECT_EQ(events[1].text(), QStringLiteral("two"));
    EXPECT_EQ(events[2].text().size(), 70000);
}

TEST_F(ListenerTest, ALargeBodyReadAsideKeepsItsPlaceAndOutlivesTheConnection) {
    await(listener.start(server.info()));
    ASSERT_TRUE(server.waitForClients(1));
    // The body is 1000 bytes over the worker threshold, so it is read on a worker while the next
    // frame waits behind it.
    const QByteArray large = "toastGeneral:" + QByteArray(OrderedDispatcher::kWorkerAboveBytes + 1000, 'z');
    server.send(frame("conversationUpdate:1") + continued(large, 65535) + frame("toastGeneral:after"));
    ASSERT_TRUE(spinUntil([&] { return server.last()->bytesToWrite() == 0; }));
    // The connection ends while the large body may still be read: what came is still handed on.
    server.closeAll();
    ASSERT_TRUE(spinUntil([&] { return events.size() >= 3; }));
    EXPECT_EQ(events[0].text(), QStringLiteral("1"));
    EXPECT_EQ(events[1].text().size(), OrderedDispatcher::kWorkerAboveBytes + 1000);
    EXPECT_EQ(events[2].text(), QStringLiteral("after"));
}

TEST_F(ListenerTest, ReconnectsAfterTheServerCloses) {
    await(listener.start(server.info()));
    ASSERT_TRUE(server.waitForClients(1));
    // A complete frame plus the first five bytes of another, left unfinished when the connection
    // closes.
    server.send(frame("toastGeneral:") + frame("half").left(5));
    server.closeAll();
    ASSERT_TRUE(spinUntil([&] { return server.clients.size() == 2; }));
    ASSERT_TRUE(spinUntil([&] { return listener.state() == UnixSocketListener::State::connected; }));
    // A partial frame of the old connection never prefixes the new one.
    server.send(frame("conversationUpdate:fresh"));
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(events.begin(), events.end(), [](const auto& e) { return e.text() == "fresh"; });
    }));
    // The new connection opens with the token frame again.
    EXPECT_TRUE(server.received[1].startsWith(QByteArray("\x01\x00\x00\x0c", 4) + "secret-token"));
}

TEST_F(ListenerTest, StartingTwiceKeepsOneConnection) {
    await(listener.start(server.info()));
    // A second start while connected adds no connection, and an event sent once is delivered once.
    await(listener.start(server.info()));
    ASSERT_TRUE(server.waitForClients(1));
    testing_support::drainEvents();
    EXPECT_EQ(server.clients.size(), 1u);
    server.send(frame("toastGeneral:once"));
    ASSERT_TRUE(spinUntil([&] { return !events.empty(); }));
    testing_support::drainEvents();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ListenerTest, MissingServerIsRetried) {
    QJsonObject info = server.info();
    // No server listens at this address, so start resolves without connecting and the listener
    // keeps retrying every 20 ms.
    info.insert("address", info.value("address").toString() + ".absent");
    await(listener.start(info));
    EXPECT_NE(listener.state(), UnixSocketListener::State::connected);
    // Later the socket appears: the retries find it.
    QLocalServer late;
    ASSERT_TRUE(late.listen(info.value("address").toString()));
    ASSERT_TRUE(spinUntil([&] {
        return late.hasPendingConnections() || listener.state() == UnixSocketListener::State::connected;
    }));
}

TEST_F(ListenerTest, AddressMustBeText) {
    // A missing address or a numeric one must throw BridgeError instead of starting.
    EXPECT_THROW(await(listener.start(QJsonObject{{"type", "unix"}})), BridgeError);
    EXPECT_THROW(await(listener.start(QJsonObject{{"address", 5}})), BridgeError);
}

TEST(ListenerTcp, ConnectsToHostAndPort) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    UnixSocketListener listener;
    listener.setTiming({.heartbeat = 1000ms, .reconnect = 20ms, .connectTimeout = 2000ms});
    // With type "tcp", the address is read as host and port.
    await(listener.start({{"type", "tcp"},
                          {"address", QStringLiteral("127.0.0.1:%1").arg(server.serverPort())},
                          {"token", "tk"}}));
    EXPECT_EQ(listener.state(), UnixSocketListener::State::connected);
    ASSERT_TRUE(spinUntil([&] { return server.hasPendingConnections(); }));
    QTcpSocket* peer = server.nextPendingConnection();
    ASSERT_TRUE(spinUntil([&] { return peer->bytesAvailable() >= 6; }));
    // Over TCP the token frame is the same: a header with length 2, then "tk".
    EXPECT_EQ(peer->readAll(), QByteArray("\x01\x00\x00\x02tk", 6));
    listener.stop();
}

// A TCP server listens on the very address given: were the address taken as host and port, the
// listener would reach it.
TEST(ListenerTcp, WithoutTypeTheAddressIsAPath) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    UnixSocketListener listener;
    // The 5000 ms reconnect interval means no retry runs during the test, so a single failed
    // attempt leaves the listener disconnected.
    listener.setTiming({.heartbeat = 1000ms, .reconnect = 5000ms, .connectTimeout = 2000ms});
    await(listener.start({{"address", QStringLiteral("127.0.0.1:%1").arg(server.serverPort())}}));
    EXPECT_EQ(listener.state(), UnixSocketListener::State::disconnected);
    testing_support::drainEvents();
    EXPECT_FALSE(server.hasPendingConnections()) << "the listener went over TCP";
    listener.stop();
}
