#pragma once

#include <QElapsedTimer>
#include <QFile>

#include "platform/audio_recorder.h"

// A recorder without a microphone, the recording counterpart of the calls' test devices: it records
// a 440 Hz tone for as long as it runs, into the same WAV file the desktop's recorder writes.
class ToneAudioRecorder : public AudioRecorder {
    Q_OBJECT

public:
    using AudioRecorder::AudioRecorder;
    ~ToneAudioRecorder() override;

    bool hasPermission() override { return true; }
    StartError start(const QString& path) override;
    std::optional<QString> stop() override;
    bool isRecording() const override { return _file.isOpen(); }

private:
    QFile _file;
    QElapsedTimer _running;
};
