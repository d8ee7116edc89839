/*
 * Lets the running desktop instance receive deep links and shared items from later launches over a
 * local socket. A later launch calls forwardToRunningInstance, which writes a link line and an
 * optional line of share arguments, then hangs up. The running instance, once listen succeeds,
 * takes each connection in accept and buffers its bytes per socket. It passes the whole message to
 * deliver when two newlines arrive, a size limit is passed or the peer disconnects. deliver emits
 * linkReceived for a non-empty link and shareArgumentsReceived for a well-formed array of texts.
 */
#include "platform/single_instance_link_source.h"

#include "platform/private_path.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcLinks, "corvane.deeplinks")

namespace {}  // namespace

// A non-empty runtime directory is the only candidate: when it fails the privacy check the result
// is empty and the temp directory is not tried.
QString SingleInstanceLinkSource::privateDirectoryIn(const QString& runtimeDir, const QString& tempDir) {
    if (!runtimeDir.isEmpty()) {
        // The session's runtime directory is made private by the system; a sub-folder is not needed.
        return PrivatePath::isOwnPrivateDir(runtimeDir) ? runtimeDir : QString();
    }
    // The shared temporary directory: a fixed per-user name that another user could have made first.
    // It counts only when we made it or it is ours, private and not a link.
    const QString base = tempDir + QStringLiteral("/corvane-%1").arg(::getuid());
    return PrivatePath::makeDir(base) ? base : QString();
}

SingleInstanceLinkSource::SingleInstanceLinkSource(QString serverPath, QString initialLink, QObject* parent)
    : DeepLinkSource(parent), _serverPath(std::move(serverPath)), _initialLink(std::move(initialLink)) {
    // UserAccessOption restricts the socket to the same user, on top of the private folder it sits
    // in.
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &SingleInstanceLinkSource::accept);
}

QString SingleInstanceLinkSource::defaultServerPath() {
    // An empty result makes listen and forwardToRunningInstance both return false at once.
    const QString dir = privateDirectoryIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                                           QDir::tempPath());
    if (dir.isEmpty()) {
        qCWarning(lcLinks) << "No private folder for the link socket; links from later launches are off";
        return {};
    }
    return dir + QStringLiteral("/corvane.links");
}

// Starts at 1 to skip the program name; the scheme test ignores case, so "CORVANE:x" counts and is
// returned as given.
QString SingleInstanceLinkSource::linkFromArguments(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QLatin1String("corvane:"), Qt::CaseInsensitive)) {
            return arguments[i];
        }
    }
    return {};
}

bool SingleInstanceLinkSource::forwardToRunningInstance(const QString& serverPath, const QString& link,
                                                        const QStringList& shareArguments) {
    if (serverPath.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    // With nobody listening, or only a stale socket file, this returns false; listen relies on
    // that to detect a dead socket.
    if (!socket.waitForConnected(1000)) {
        return false;
    }
    // Two lines: the link, then the shared items' arguments as base64 of a JSON array (or nothing).
    QByteArray shares;
    if (!shareArguments.isEmpty()) {
        shares = QJsonDocument(QJsonArray::fromStringList(shareArguments))
                     .toJson(QJsonDocument::Compact)
                     .toBase64();
    }
    // The second newline is sent even without shares, so every message has two lines: link
    // "corvane:a" with no shares goes as "corvane:a\n\n".
    socket.write(link.toUtf8() + '\n' + shares + '\n');
    // The second test accepts a write that was already fully handed over when the wait reports
    // false.
    const bool written = socket.waitForBytesWritten(1000) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written;
}

bool SingleInstanceLinkSource::listen() {
    if (_serverPath.isEmpty()) {
        return false;
    }
    if (_server.listen(_serverPath)) {
        return true;
    }
    // A socket file left by a crashed instance: nobody answers on it, so it may go.
    if (_server.serverError() == QAbstractSocket::AddressInUseError &&
        !forwardToRunningInstance(_serverPath, {})) {
        QLocalServer::removeServer(_serverPath);
        return _server.listen(_serverPath);
    }
    qCWarning(lcLinks) << "Cannot receive links from later launches:" << _server.errorString();
    return false;
}

void SingleInstanceLinkSource::accept() {
    // Drains every queued connection, since one newConnection signal can stand for several.
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        // The socket deletes itself on hang-up; the guard below lets the handlers notice that it
        // is gone.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard = socket;
        // buffer and done are shared by this socket's readyRead and disconnected handlers, so each
        // message reaches deliver at most once, whichever handler ends it.
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        // Older launches send only the link line and hang up; newer ones add the share line.
        const auto finish = [this, guard, buffer, done] {
            // A later disconnected, including one raised by disconnectFromServer below, calls
            // finish again and stops here.
            if (*done) {
                return;
            }
            *done = true;
            if (guard) {
                guard->disconnectFromServer();
            }
            deliver(*buffer);
        };
        connect(socket, &QLocalSocket::readyRead, this, [guard, buffer, done, finish] {
            if (!guard || *done) {
                return;
            }
            buffer->append(guard->readAll());
            const qsizetype first = buffer->indexOf('\n');
            // Stops reading when both lines are in, when the first line alone is already too long
            // for a link, or when the total passes both limits together; 8193 bytes with no
            // newline stop at once, and deliver then drops them as unfinished.
            if (buffer->count('\n') >= 2 || (first < 0 && buffer->size() > kMaxLinkBytes) ||
                buffer->size() > kMaxLinkBytes + kMaxShareBytes) {
                finish();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, finish);
    }
}

void SingleInstanceLinkSource::deliver(const QByteArray& buffer) {
    const qsizetype first = buffer.indexOf('\n');
    // No newline means only part of a line arrived: nothing is emitted, not even the link.
    if (first < 0) {
        qCDebug(lcLinks) << "Dropping an unfinished message from another launch";
        return;
    }
    const QByteArray line = buffer.left(first);
    // An oversized link is dropped, but the share line is still read.
    if (line.size() > kMaxLinkBytes) {
        qCDebug(lcLinks) << "Dropping an oversized link from another launch";
    } else if (!line.isEmpty()) {
        Q_EMIT linkReceived(QString::fromUtf8(line));
    }
    const qsizetype second = buffer.indexOf('\n', first + 1);
    // Ends on no share line, an empty one (two adjacent newlines) or one over kMaxShareBytes;
    // anything after the second newline is ignored.
    if (second < 0 || second == first + 1 || second - first - 1 > kMaxShareBytes) {
        return;
    }
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromBase64(buffer.mid(first + 1, second - first - 1)));
    if (!doc.isArray()) {
        return;
    }
    QStringList arguments;
    // One non-text element rejects the whole array, so a partial list is never emitted.
    for (const QJsonValue& v : doc.array()) {
        if (!v.isString()) {
            return;
        }
        arguments.append(v.toString());
    }
    Q_EMIT shareArgumentsReceived(arguments);
}
