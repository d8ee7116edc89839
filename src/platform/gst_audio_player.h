#pragma once

#include <QString>

#include "platform/audio_player.h"

class QTimer;
typedef struct _GstElement GstElement;

// The desktop's player: a GStreamer playbin whose audio filter keeps the pitch when the speed
// changes. Its bus and position are read on the GUI thread by a short timer, so every signal comes
// from the owner's thread and nothing runs on GStreamer's threads. GStreamer is started and the
// playbin built by the first playback, not when a screen showing voice messages asks for the player.
class GstAudioPlayer : public AudioPlayer {
    Q_OBJECT

public:
    // `sinkDescription`, when given, replaces the audio output (a bin description such as
    // "appsink name=out"); tests read the samples there.
    explicit GstAudioPlayer(const QString& sinkDescription = QString(), QObject* parent = nullptr);
    ~GstAudioPlayer() override;

    void play(const QString& path) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void seek(qint64 positionMs) override;
    void setRate(double rate) override;
    bool isPlaying() const override { return _playing; }

    // The pipeline (built now if it was not yet), null when GStreamer could not start; and the output
    // given by the description.
    GstElement* pipeline();
    GstElement* customSink();

private:
    // Builds the playbin once; false when there is none.
    bool ensurePipeline();
    void poll();
    void unload();
    void applyRate();
    void setPlaying(bool playing);

    QString _sinkDescription;
    bool _built = false;
    GstElement* _playbin = nullptr;
    GstElement* _sink = nullptr;
    QTimer* _timer;
    bool _loaded = false;
    bool _playing = false;
    bool _rateApplied = true;
    bool _userPaused = false;
    double _rate = 1.0;
    qint64 _position = -1;
    qint64 _duration = -1;
};
