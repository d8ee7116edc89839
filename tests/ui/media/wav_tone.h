#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>
#include <QtEndian>
#include <cmath>

// Tones as 16-bit mono WAV files, and the few measures the media tests take of sound.
namespace wav_tone {

inline QByteArray header(int sampleRate, int dataBytes) {
    QByteArray h(44, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, h.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, h.data() + at); };
    h.replace(0, 4, "RIFF");
    put32(4, static_cast<quint32>(36 + dataBytes));
    h.replace(8, 8, "WAVEfmt ");
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, static_cast<quint32>(sampleRate));
    put32(28, static_cast<quint32>(sampleRate * 2));
    put16(32, 2);
    put16(34, 16);
    h.replace(36, 4, "data");
    put32(40, static_cast<quint32>(dataBytes));
    return h;
}

inline QVector<qint16> tone(double hz, double seconds, int sampleRate) {
    QVector<qint16> samples(static_cast<int>(seconds * sampleRate));
    for (int i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<qint16>(12000 * std::sin(2 * M_PI * hz * i / sampleRate));
    }
    return samples;
}

inline bool write(const QString& path, const QVector<qint16>& samples, int sampleRate) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        return false;
    }
    const int bytes = static_cast<int>(samples.size() * 2);
    f.write(header(sampleRate, bytes));
    f.write(reinterpret_cast<const char*>(samples.constData()), bytes);
    return true;
}

// The frequency of a clean tone, from its upward zero crossings.
inline double dominantHz(const QVector<qint16>& samples, int sampleRate) {
    int crossings = 0;
    for (int i = 1; i < samples.size(); ++i) {
        crossings += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
    }
    return samples.isEmpty() ? 0 : crossings * static_cast<double>(sampleRate) / samples.size();
}

}  // namespace wav_tone
