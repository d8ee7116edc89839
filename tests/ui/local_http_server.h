/*
 * Serves canned HTTP answers to tests over a loopback socket whose port the system picks when the
 * server is built. A connection's bytes pile up in `_buffers` until the blank line that ends the
 * headers arrives. Then the request path is counted in `_hits` and looked up in `_routes`, and any
 * path never set gets a 404. A route marked `hang` parks its socket in `_hung` until `release`
 * answers it with the route as it then stands, so `set` must come before the request it is meant
 * to shape.
 */
#pragma once

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A tiny HTTP/1.0 server on 127.0.0.1 for image downloads in tests. Each path answers with its
// configured response; a path set to hang never answers.
class LocalHttpServer : public QObject {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "image/png";
        bool hang = false;
    };

    LocalHttpServer() {
        // Port 0 lets the system choose a free port; `url` reads the chosen one back from
        // `_server`.
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several queued connections, so the loop
            // drains them all.
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                // The socket is the context object, so this connection goes away when the socket
                // is deleted.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
    }
    void set(const QString& path, Response response) { _routes.insert(path, std::move(response)); }
    int hits(const QString& path) const { return _hits.value(path); }
    // The requests of `path` left hanging get their answer now, and later ones at once.
    void release(const QString& path) {
        // `operator[]` adds an entry for a path never set, so releasing such a path stores a
        // default 200 route with an empty body.
        _routes[path].hang = false;
        // `take` empties the list, so a second release answers nobody twice; QPointer skips
        // sockets deleted since they were parked.
        for (const QPointer<QTcpSocket>& socket : _hung.take(path)) {
            if (socket) {
                respond(socket, _routes.value(path));
            }
        }
    }

private:
    void answer(QTcpSocket* socket) {
        // Headers can arrive split over several readyRead signals, so the bytes are kept per
        // socket until they are complete.
        QByteArray& buffer = _buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n")) {
            return;
        }
        // For "GET /a.png?s=1 HTTP/1.0" the second word is "/a.png?s=1", and QUrl's path below
        // drops the query, leaving "/a.png".
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        _buffers.remove(socket);
        const QString target = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
        const QString path = QUrl(target).path();
        // Counted before the route is chosen, so hanging and 404 requests count as hits too.
        ++_hits[path];
        const Response r = _routes.value(path, Response{404, "not found", "text/plain", false});
        if (r.hang) {
            _hung[path].append(socket);
            return;
        }
        respond(socket, r);
    }
    void respond(QTcpSocket* socket, const Response& r) {
        // Content-Length comes from the body's size, and the socket is closed after writing, as
        // HTTP/1.0 expects.
        QByteArray out = "HTTP/1.0 " + QByteArray::number(r.status) + " X\r\nContent-Type: " + r.contentType +
                         "\r\nContent-Length: " + QByteArray::number(r.body.size()) +
                         "\r\nConnection: close\r\n\r\n" + r.body;
        socket->write(out);
        socket->disconnectFromHost();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer _server;
    QHash<QString, Response> _routes;
    QHash<QString, int> _hits;
    QHash<QTcpSocket*, QByteArray> _buffers;
    QHash<QString, QList<QPointer<QTcpSocket>>> _hung;
};

// A small PNG of one colour.
inline QByteArray pngBytes(QColor colour, QSize size = QSize(8, 8)) {
    // The image is filled with `colour` and encoded as PNG into the in-memory buffer, not into a
    // file.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
