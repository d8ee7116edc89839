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

    bool hasPermission() override;
    StartError start(const QString& path) override;
    std::optional<QString> stop() override;
    bool isRecording() const override { return _source != nullptr; }

private:
    std::unique_ptr<QAudioSource> _source;
    QFile _file;
};

// Fills in the header of a WAV file written with a placeholder one: the RIFF and data sizes from the
// file's length. False when the file cannot be patched.
bool patchWavHeader(QFile& file, int sampleRate);
