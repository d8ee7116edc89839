#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// Plays one local audio file at a time. Calls return at once; what the player then does arrives as
// signals on the thread that made it (the GUI thread). Loading another file replaces the one loaded.
class AudioPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~AudioPlayer() override = default;

    // Starts `path` from its beginning at the current rate.
    virtual void play(const QString& path) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Unloads the file; no completion is reported for it.
    virtual void stop() = 0;
    virtual void seek(qint64 positionMs) = 0;
    // Speed of playback; the pitch is kept. Applies to the loaded file and every later one.
    virtual void setRate(double rate) = 0;
    virtual bool isPlaying() const = 0;

    // A new player of the platform (or the stand-in a test installed).
    static std::unique_ptr<AudioPlayer> create();
    // Replaces the factory `create` uses; an empty function restores the platform's.
    static void setFactory(std::function<std::unique_ptr<AudioPlayer>()> factory);

signals:
    void playingChanged(bool playing);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    // The loaded file played to its end; nothing is loaded any more.
    void completed();
    // The file could not be played; nothing is loaded any more. The text is for the log.
    void failed(const QString& reason);
};
