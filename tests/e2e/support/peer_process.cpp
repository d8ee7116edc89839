/*
 * Drives a child peer process over its standard input and output. Each request is one compact JSON
 * object ending in a newline, and each answer is read back as one JSON line. While waiting, the Qt
 * event loop is spun until a whole line is buffered, the child has exited, or the time limit
 * passes. The constructor starts the child and reads its first line to learn the account id.
 * Answers are matched to requests only by order, so a line that arrives after its reader timed out
 * is what the next request reads. The child's stderr goes straight to the test's own stderr.
 */
#include "peer_process.h"

#include "await_task.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

bool spinEventLoopUntil(const std::function<bool()>& done, int timeoutMs) {
    return testing_support::spinUntil(done, timeoutMs);
}

PeerProcess::PeerProcess(const QString& dir, const QString& nickname) {
    _process.setProgram(QStringLiteral(CORVANE_PEER_PATH));
    _process.setArguments({QStringLiteral("--dir"), dir, QStringLiteral("--relay"),
                           qEnvironmentVariable("CORVANE_RELAY_DIR"), QStringLiteral("--nickname"),
                           nickname});
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start();
    const QJsonObject first = line();
    // Only a first line with "ready": true sets the id; any other line, or none, leaves _userId
    // empty, so ready() reports false.
    if (first.value(QStringLiteral("ready")).toBool()) {
        _userId = first.value(QStringLiteral("user_id")).toString();
    }
}

PeerProcess::~PeerProcess() {
    // A peer that is still running is first asked to quit; it is killed only if it has not exited
    // within 10 s.
    if (_process.state() != QProcess::NotRunning) {
        _process.write("{\"cmd\":\"quit\"}\n");
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished();
        }
    }
}

void PeerProcess::kill() {
    _process.kill();
    // Waiting after the kill means the process has ended before the caller goes on.
    _process.waitForFinished(10000);
}

QJsonObject PeerProcess::line(int timeoutMs) {
    // The wait also stops when the child exits, so a dead peer does not cost the full timeout.
    // Bytes it printed before exiting are still buffered, which is why canReadLine is checked
    // again afterwards.
    spinEventLoopUntil([&] { return _process.canReadLine() || _process.state() == QProcess::NotRunning; },
                       timeoutMs);
    if (!_process.canReadLine()) {
        return {};
    }
    // A line that is not a JSON object gives an empty object, the same as a time-out.
    return QJsonDocument::fromJson(_process.readLine()).object();
}

QJsonObject PeerProcess::command(const QJsonObject& command) {
    _process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
    return line();
}

QStringList PeerProcess::takeEvents() {
    QStringList names;
    for (const auto& e : command({{"cmd", "events"}}).value(QStringLiteral("events")).toArray()) {
        names.append(e.toObject().value(QStringLiteral("event")).toString());
    }
    return names;
}

QJsonObject PeerProcess::callCommand(const QJsonObject& command, int timeoutMs) {
    QJsonObject withLimit = command;
    withLimit.insert(QStringLiteral("timeout_ms"), timeoutMs);
    _process.write(QJsonDocument(withLimit).toJson(QJsonDocument::Compact) + "\n");
    // The wait adds 10 s to the limit the peer is given, so the peer's own time-out answer arrives
    // before this side gives up.
    return line(timeoutMs + 10000).value(QStringLiteral("call")).toObject();
}

QJsonObject PeerProcess::call(const QString& method, const QJsonValue& args) {
    return command({{"cmd", "call"}, {"method", method}, {"args", args}})
        .value(QStringLiteral("reply"))
        .toObject();
}

// An object payload is returned as is. Any other payload is wrapped, e.g. "abc" becomes
// {"value":"abc"}, but only when the answer names an event. Otherwise an empty object means the
// wait timed out.
QJsonObject PeerProcess::waitEvent(const QString& name, const QString& contains, int timeoutMs) {
    QJsonObject wait{{"cmd", "wait"}, {"event", name}, {"timeout_ms", timeoutMs}};
    if (!contains.isEmpty()) {
        wait.insert(QStringLiteral("contains"), contains);
    }
    _process.write(QJsonDocument(wait).toJson(QJsonDocument::Compact) + "\n");
    const QJsonObject answer = line(timeoutMs + 10000);
    const QJsonValue payload = answer.value(QStringLiteral("payload"));
    if (payload.isObject()) {
        return payload.toObject();
    }
    if (answer.contains(QStringLiteral("event"))) {
        return {{"value", payload}};
    }
    return {};
}

bool PeerProcess::requestFriend(const QString& userId, const QString& message) {
    return call(QStringLiteral("http.addFriend"), QJsonObject{{"chat_id", userId}, {"message", message}})
               .value(QStringLiteral("code"))
               .toInt(-1) == 0;
}

bool PeerProcess::acceptFriend(const QString& userId) {
    return call(QStringLiteral("http.acceptFriend"), userId).value(QStringLiteral("code")).toInt(-1) == 0;
}

bool PeerProcess::sendText(const QString& chatId, const QString& text) {
    return call(
               QStringLiteral("net.sendPlainTextChat"),
               QJsonObject{{"chat_id", chatId}, {"chat_type", "P"}, {"text", text}, {"content_type", "text"}})
               .value(QStringLiteral("code"))
               .toInt(-1) == 0;
}
