#pragma once

#include <QFile>
#include <memory>

#include "platform/audio_recorder.h"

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

// Fills in the header of a WAV file written with a placeholder one: the RIFF and data sizes from the
// file's length. False when the file cannot be patched.
bool patchWavHeader(QFile& file, int sampleRate);
// Creates `path` anew (mode 0600) as an 8 kHz voice file with a placeholder header; false, leaving
// nothing behind, when it cannot.
bool openVoiceFile(QFile& file, const QString& path);
// Fills in the header and closes the file; its path, or none (and no file) when that fails.
std::optional<QString> closeVoiceFile(QFile& file);
