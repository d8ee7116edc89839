/*
 * Records the default microphone as 8 kHz mono 16-bit PCM into a voice file: start() opens the
 * file and a QAudioSource writing into it, and stop() tears the source down and hands the file to
 * closeVoiceFile.
 */
#include "platform/qt_audio_recorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

namespace {

constexpr int kSampleRate = 8000;  // the voice files' rate (voice_file.h)

QAudioFormat voiceFormat() {
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

}  // namespace

QtAudioRecorder::QtAudioRecorder(QObject* parent) : AudioRecorder(parent) {}

QtAudioRecorder::~QtAudioRecorder() {
    stop();
}

bool QtAudioRecorder::hasPermission() {
    return true;
}

AudioRecorder::StartError QtAudioRecorder::start(const QString& path) {
    // Any running recording is finished first, so a second start never leaves two sources on one
    // file.
    stop();
    _lastError.clear();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        _lastError = QStringLiteral("No microphone found");
        return StartError::NoDevice;
    }
    if (!openVoiceFile(_file, path)) {
        return StartError::SaveFailed;
    }
    _source = std::make_unique<QAudioSource>(device, voiceFormat());
    _source->start(&_file);
    if (_source->error() != QAudio::NoError) {
        _lastError = QStringLiteral("The microphone \"%1\" could not be opened").arg(device.description());
        // A source that failed to open leaves no half-written file behind; the source goes first,
        // since it writes into _file.
        _source.reset();
        _file.close();
        _file.remove();
        return StartError::NoDevice;
    }
    return StartError::None;
}

std::optional<QString> QtAudioRecorder::stop() {
    if (!_source) {
        return std::nullopt;
    }
    _source->stop();
    _source.reset();
    return closeVoiceFile(_file);
}
