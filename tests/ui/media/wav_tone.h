#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>
#include <QtEndian>
#include <cmath>

#include "platform/audio_recorder.h"
#include "platform/voice_file.h"

// Tones as 16-bit mono WAV files, and the few measures the media tests take of sound.
namespace wav_tone {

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
    f.write(wavHeader(sampleRate, static_cast<quint32>(bytes)));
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
