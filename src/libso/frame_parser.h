#pragma once

#include <QByteArray>

#include <functional>

// Cuts the event socket's byte stream into frame bodies. A frame is a 4-byte header whose last two
// bytes give the body length (big-endian), then the body. A frame whose first byte is 2 says that the
// body continues in the next frame; the joined body is handed on once the last part has arrived.
// Every body handed on owns its bytes, so a handler may keep it after feed returns.
class FrameParser {
public:
    static constexpr char kMoreFollows = 2;
    // A joined body larger than this is dropped: no honest event comes near it.
    static constexpr qsizetype kMaxJoinedBody = 64 * 1024 * 1024;

    using BodyHandler = std::function<void(const QByteArray& body)>;

    explicit FrameParser(BodyHandler onBody) : _onBody(std::move(onBody)) {}

    // Appends received bytes and hands on every whole body they complete.
    void feed(const QByteArray& bytes);
    // Forgets partial frames and bodies (a new connection starts clean).
    void clear();

    qsizetype bufferedBytes() const { return _buffer.size() + _joined.size(); }

    // The header the client writes: kind, 0, length high byte, length low byte.
    static QByteArray header(char kind, quint16 length);

private:
    BodyHandler _onBody;
    QByteArray _buffer;
    QByteArray _joined;
    bool _joining = false;
    bool _discarding = false;
    quint64 _generation = 0;
};
