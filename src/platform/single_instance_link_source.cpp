#include "platform/single_instance_link_source.h"

#include "platform/private_path.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcLinks, "corvane.deeplinks")

namespace {}  // namespace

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
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &SingleInstanceLinkSource::accept);
}

QString SingleInstanceLinkSource::defaultServerPath() {
    const QString dir = privateDirectoryIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                                           QDir::tempPath());
    if (dir.isEmpty()) {
        qCWarning(lcLinks) << "No private folder for the link socket; links from later launches are off";
        return {};
    }
    return dir + QStringLiteral("/corvane.links");
}

QString SingleInstanceLinkSource::linkFromArguments(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QLatin1String("corvane:"), Qt::CaseInsensitive)) {
            return arguments[i];
        }
    }
    return {};
}

bool SingleInstanceLinkSource::forwardToRunningInstance(const QString& serverPath, const QString& link) {
    if (serverPath.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    if (!socket.waitForConnected(1000)) {
        return false;
    }
    socket.write(link.toUtf8() + '\n');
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
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard = socket;
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, guard, buffer] {
            if (!guard) {
                return;
            }
            buffer->append(guard->readAll());
            const qsizetype newline = buffer->indexOf('\n');
            if (newline < 0 && buffer->size() <= kMaxLinkBytes) {
                return;
            }
            const QByteArray line = buffer->left(newline < 0 ? 0 : newline);
            guard->disconnectFromServer();
            if (newline < 0 || line.size() > kMaxLinkBytes) {
                qCDebug(lcLinks) << "Dropping an oversized link from another launch";
                return;
            }
            if (!line.isEmpty()) {
                Q_EMIT linkReceived(QString::fromUtf8(line));
            }
        });
    }
}
