#pragma once

#include <QObject>
#include <QString>
#include <optional>

// Records the microphone into a WAV file: 8000 Hz, one channel, 16-bit PCM. AudioRecorderFactory
// makes the one a recording gets.
class AudioRecorder : public QObject {
    Q_OBJECT

public:
    // NoDevice: no microphone was found, or the one found could not be opened (lastError() says
    // which, in the device layer's words); NoPermission: the system refused access to it.
    enum class StartError { None, NoPermission, NoDevice, SaveFailed };

    using QObject::QObject;
    ~AudioRecorder() override = default;

    // Whether recording may start: on the desktop, an input device exists and opens.
    virtual bool hasPermission() = 0;
    // Starts writing `path` (created with mode 0600); an error leaves nothing behind.
    virtual StartError start(const QString& path) = 0;
    // Ends the recording and completes its file; the path, or none when nothing was recorded.
    virtual std::optional<QString> stop() = 0;
    virtual bool isRecording() const = 0;
    // What the device layer said of the last failed start; empty when it said nothing.
    virtual QString lastError() const { return {}; }
};
