#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

// The other person in an end-to-end test: a corvane-peer child process with an account of its own on
// the test's relay (CORVANE_RELAY_DIR), driven by one JSON command a line. Every wait is bounded, so
// a peer that stops answering fails the test instead of hanging it.
class PeerProcess {
public:
    // Starts the peer in `dir` (created with `nickname` the first time) and waits for its ready line.
    PeerProcess(const QString& dir, const QString& nickname);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // True once the peer printed its ready line; userId() is its account then.
    bool ready() const { return !_userId.isEmpty(); }
    const QString& userId() const { return _userId; }

    // A synchronous call; `args` is a bare text (ids) or an object. The core's reply ({"code",...}),
    // or an empty object when none came.
    QJsonObject call(const QString& method, const QJsonValue& args);
    // Waits for the next event `name` whose payload text contains `contains` (when given); the
    // payload, or an empty object on time-out.
    QJsonObject waitEvent(const QString& name, const QString& contains = {}, int timeoutMs = 10000);

    // The names of every event received and not yet waited for, in order; they are taken.
    QStringList takeEvents();

    // Common steps. Each returns true when the core answered with code 0.
    // Sends a friend request to `userId`.
    bool requestFriend(const QString& userId, const QString& message = QStringLiteral("hi"));
    // Accepts the friend request `userId` sent.
    bool acceptFriend(const QString& userId);
    // Sends a text to a private chat.
    bool sendText(const QString& chatId, const QString& text);

    // A call command ({"cmd":"callPlace",...}, see corvane-peer --help): the call's state it printed,
    // or an empty object when none came. `timeoutMs` bounds the wait of "callWait".
    QJsonObject callCommand(const QJsonObject& command, int timeoutMs = 20000);

    // Ends the peer at once, without a word to anyone (as a crash or a pulled plug would).
    void kill();

    // The next line the peer prints, or an empty object when none comes within `timeoutMs`.
    QJsonObject line(int timeoutMs = 20000);

private:
    QJsonObject command(const QJsonObject& command);

    QProcess _process;
    QString _userId;
};

// Spins the event loop until `done` or `timeoutMs`; true when `done` became true.
bool spinEventLoopUntil(const std::function<bool()>& done, int timeoutMs = 20000);
