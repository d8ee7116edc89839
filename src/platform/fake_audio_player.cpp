/*
 * Implements the test player: each control call appends its record to calls, then changes loaded,
 * rate or the playing state. finish and fail stand in for the real player's own endings.
 * playingChanged goes out only through setPlaying, so it fires only on a real change.
 */
#include "platform/fake_audio_player.h"

void FakeAudioPlayer::play(const QString& path) {
    calls.append(QStringLiteral("play:") + path);
    loaded = path;
    setPlaying(true);
    emit positionChanged(0);
}

void FakeAudioPlayer::pause() {
    calls.append(QStringLiteral("pause"));
    setPlaying(false);
}

void FakeAudioPlayer::resume() {
    calls.append(QStringLiteral("resume"));
    // Resuming with nothing loaded, after stop, finish or fail, records the call but stays
    // stopped.
    if (!loaded.isEmpty()) {
        setPlaying(true);
    }
}

void FakeAudioPlayer::stop() {
    calls.append(QStringLiteral("stop"));
    loaded.clear();
    setPlaying(false);
}

void FakeAudioPlayer::seek(qint64 positionMs) {
    calls.append(QStringLiteral("seek:") + QString::number(positionMs));
    emit positionChanged(positionMs);
}

void FakeAudioPlayer::setRate(double r) {
    calls.append(QStringLiteral("rate:") + QString::number(r));
    rate = r;
}

void FakeAudioPlayer::finish() {
    loaded.clear();
    setPlaying(false);
    emit completed();
}

void FakeAudioPlayer::fail(const QString& reason) {
    loaded.clear();
    setPlaying(false);
    emit failed(reason);
}

void FakeAudioPlayer::setPlaying(bool playing) {
    if (_playing != playing) {
        _playing = playing;
        emit playingChanged(playing);
    }
}
