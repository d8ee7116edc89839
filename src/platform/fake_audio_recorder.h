#pragma once

#include <QByteArray>

#include "platform/audio_recorder.h"

// A recorder without a microphone: it writes the samples a test gives it as a real WAV file.
class FakeAudioRecorder : public AudioRecorder {
    Q_OBJECT

public:
    using AudioRecorder::AudioRecorder;

    bool permission = true;
    StartError startError = StartError::None;
    QByteArray samples;  // 16-bit mono PCM written at stop
    QString recordingPath;
    QString deviceError;  // lastError() after a failed start

    bool hasPermission() override { return permission; }
    StartError start(const QString& path) override;
    std::optional<QString> stop() override;
    bool isRecording() const override { return !recordingPath.isEmpty(); }
    QString lastError() const override { return startError == StartError::None ? QString() : deviceError; }
};
