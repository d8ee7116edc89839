/*
 * Simulates recording: start checks permission and then an injected error before remembering the
 * path, and stop writes the test's samples behind a WAV header to that path.
 */
#include "platform/fake_audio_recorder.h"

#include <QFile>

#include "platform/voice_file.h"

AudioRecorder::StartError FakeAudioRecorder::start(const QString& path) {
    if (!permission) {
        return StartError::NoPermission;
    }
    if (startError != StartError::None) {
        return startError;
    }
    recordingPath = path;
    return StartError::None;
}

std::optional<QString> FakeAudioRecorder::stop() {
    if (recordingPath.isEmpty()) {
        return std::nullopt;
    }
    const QString path = recordingPath;
    // Cleared before the file is opened, so a failed open still ends the recording.
    recordingPath.clear();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        return std::nullopt;
    }
    f.write(wavHeader(8000, static_cast<quint32>(samples.size())));
    f.write(samples);
    return path;
}
