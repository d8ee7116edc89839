#include "libso/frame_parser.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFrames, "corvane.socket.frames")

void FrameParser::feed(const QByteArray& bytes) {
    _buffer.append(bytes);
    // A shared copy keeps the bytes valid even if a handler clears the parser (a reconnect).
    const QByteArray buffer = _buffer;
    const quint64 generation = _generation;
    qsizetype offset = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(buffer.constData());
    while (buffer.size() - offset >= 4 && generation == _generation) {
        const qsizetype length = data[offset + 2] * 256 + data[offset + 3];
        if (buffer.size() - offset < length + 4) {
            break;  // the rest of this frame comes with a later read
        }
        const bool more = data[offset] == static_cast<unsigned char>(kMoreFollows);
        const char* body = buffer.constData() + offset + 4;
        offset += length + 4;

        if (more || _joining) {
            if (!_discarding) {
                if (_joined.size() + length > kMaxJoinedBody) {
                    qCWarning(lcFrames) << "Dropping an event body above" << kMaxJoinedBody << "bytes";
                    _joined.clear();
                    _discarding = true;
                } else {
                    _joined.append(body, length);
                }
            }
            _joining = more;
            if (more) {
                continue;
            }
            const QByteArray joined = std::exchange(_joined, {});
            const bool discarded = std::exchange(_discarding, false);
            if (!discarded) {
                _onBody(joined);
            }
            continue;
        }
        // A body of its own, not a view of the buffer: a handler may keep it (the dispatcher queues
        // what arrives behind a body still being read), and the buffer is gone when feed returns.
        _onBody(QByteArray(body, length));
    }
    if (offset > 0 && generation == _generation) {
        _buffer.remove(0, offset);
    }
}

void FrameParser::clear() {
    ++_generation;
    _buffer.clear();
    _joined.clear();
    _joining = false;
    _discarding = false;
}

QByteArray FrameParser::header(char kind, quint16 length) {
    QByteArray h(4, '\0');
    h[0] = kind;
    h[2] = static_cast<char>(length >> 8);
    h[3] = static_cast<char>(length & 0xFF);
    return h;
}
