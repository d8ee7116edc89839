#pragma once

#include <QStringList>

#include "platform/audio_player.h"

// A player that plays nothing: it records what it was asked and reports what a test tells it to,
// with the same signals in the same order as the real one.
class FakeAudioPlayer : public AudioPlayer {
    Q_OBJECT

public:
    using AudioPlayer::AudioPlayer;

    void play(const QString& path) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void seek(qint64 positionMs) override;
    void setRate(double rate) override;
    bool isPlaying() const override { return _playing; }

    // Each call, e.g. "play:/a.wav", "pause", "seek:1500", "rate:1.5".
    QStringList calls;
    QString loaded;
    double rate = 1.0;

    // What the real player would report.
    void reportPosition(qint64 ms) { emit positionChanged(ms); }
    void reportDuration(qint64 ms) { emit durationChanged(ms); }
    void finish();
    void fail(const QString& reason);

private:
    void setPlaying(bool playing);
    bool _playing = false;
};
