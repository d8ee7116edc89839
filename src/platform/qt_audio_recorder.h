#pragma once

#include <QFile>
#include <memory>

#include "platform/audio_recorder.h"
#include "platform/voice_file.h"

class QAudioSource;

// The desktop's recorder: a QAudioSource writing PCM after a placeholder header that stop() fills in
// with the real sizes. (The platform's media recorder ignores a requested 8 kHz mono for WAV.)
class QtAudioRecorder : public AudioRecorder {
    Q_OBJECT

public:
    explicit QtAudioRecorder(QObject* parent = nullptr);
    ~QtAudioRecorder() override;

    // Always true: this desktop has no microphone permission; start() tells a missing device.
    bool hasPermission() override;
    StartError start(const QString& path) override;
    std::optional<QString> stop() override;
    bool isRecording() const override { return _source != nullptr; }
    QString lastError() const override { return _lastError; }

private:
    std::unique_ptr<QAudioSource> _source;
    QFile _file;
    QString _lastError;
};
