#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class AudioPlayer;

// The one voice player of the application: at most one voice message is loaded at a time, and
// starting another replaces it. Every voice view and the chat's playback bar read its state and
// follow `changed`, emitted after every change, to listeners in the order they connected.
class VoicePlayerService : public QObject {
    Q_OBJECT

public:
    explicit VoicePlayerService(std::unique_ptr<AudioPlayer> player, QObject* parent = nullptr);
    ~VoicePlayerService() override;

    // The application's instance, made on first use with the platform's player.
    static VoicePlayerService& instance();
    // Tests: replaces the instance (ownership taken); nullptr makes a fresh one on next use.
    static void setInstance(std::unique_ptr<VoicePlayerService> service);

    // The client message id of the loaded voice, none when nothing is loaded.
    const std::optional<QString>& currentMessageId() const { return _currentMessageId; }
    bool isPlaying() const { return _isPlaying; }
    qint64 positionMs() const { return _positionMs; }
    // The declared length until the player reports the file's own.
    qint64 durationMs() const { return _durationMs; }
    // Kept across messages for the rest of the run.
    double playbackRate() const { return _playbackRate; }

    // Plays `path` as `messageId`: the loaded message while paused resumes where it was; anything
    // else starts from the beginning. A path without a file does nothing at all.
    void play(const QString& path, const QString& messageId, qint64 declaredMs);
    void pause();
    void resume();
    // Unloads whatever is loaded.
    void stop();
    void seek(qint64 positionMs);
    void setPlaybackRate(double rate);

    // Recording, the recorder's preview and a video pause the voice, so one thing sounds at a time.
    void yieldToOtherSound();

    AudioPlayer& player() const { return *_player; }

signals:
    void changed();

private:
    void unload();

    std::unique_ptr<AudioPlayer> _player;
    std::optional<QString> _currentMessageId;
    bool _isPlaying = false;
    qint64 _positionMs = 0;
    qint64 _durationMs = 0;
    double _playbackRate = 1.0;
};
