#pragma once

#include <QByteArray>

// Builds frames as the core library sends them: kind byte, 0, big-endian body length, body.
inline QByteArray frame(const QByteArray& body, char kind = 0) {
    QByteArray f;
    f.append(kind);
    f.append('\0');
    f.append(static_cast<char>((body.size() >> 8) & 0xFF));
    f.append(static_cast<char>(body.size() & 0xFF));
    f.append(body);
    return f;
}

// A body longer than one frame, split into continuation frames (kind 2) and a last frame (kind 0).
inline QByteArray continued(const QByteArray& body, qsizetype partSize) {
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += partSize) {
        const bool last = at + partSize >= body.size();
        out.append(frame(body.mid(at, partSize), last ? 0 : 2));
    }
    return out;
}
