/*
 * Records a synthetic 440 Hz tone instead of a microphone: start opens a voice file with a
 * placeholder header and starts a timer, and stop writes as many 8 kHz samples as the elapsed time
 * calls for, then lets closeVoiceFile patch the header.
 */
#include "platform/tone_audio_recorder.h"

#include <QtEndian>
#include <cmath>

#include "platform/voice_file.h"

namespace {
constexpr int kToneSampleRate = 8000;
constexpr double kToneHz = 440.0;
constexpr double kAmplitude = 0.3 * 32767;  // the calls' test tone plays at 0.3 of full scale
}  // namespace

ToneAudioRecorder::~ToneAudioRecorder() {
    stop();
}

AudioRecorder::StartError ToneAudioRecorder::start(const QString& path) {
    // A recording in progress is finished first, so a second start never leaves the earlier file
    // open.
    stop();
    if (!openVoiceFile(_file, path)) {
        return StartError::SaveFailed;
    }
    _running.start();
    return StartError::None;
}

std::optional<QString> ToneAudioRecorder::stop() {
    if (!_file.isOpen()) {
        return std::nullopt;
    }
    // Samples follow wall time: 1500 ms give 1500 * 8000 / 1000 = 12000 samples, 24000 bytes.
    const qint64 samples = _running.elapsed() * kToneSampleRate / 1000;
    QByteArray pcm(static_cast<qsizetype>(samples) * 2, '\0');
    for (qint64 i = 0; i < samples; ++i) {
        const auto value =
            static_cast<qint16>(kAmplitude * std::sin(2 * M_PI * kToneHz * i / kToneSampleRate));
        qToLittleEndian<qint16>(value, pcm.data() + i * 2);
    }
    // A short write removes the partial file, so no recording with a wrong header remains.
    if (_file.write(pcm) != pcm.size()) {
        const QString path = _file.fileName();
        _file.close();
        QFile::remove(path);
        return std::nullopt;
    }
    return closeVoiceFile(_file);
}
