#pragma once

#include <QObject>
#include <QString>

#include <memory>

class AudioPlayer;

// The incoming-call alert: the sound theme's "phone-incoming-call", played once for each incoming
// call (stop() cuts it short). Without the sound file (or a sound card) it stays silent; nothing fails.
class AlertSound : public QObject {
    Q_OBJECT
public:
    // `path` empty: the sound theme's file.
    explicit AlertSound(QString path = QString(), QObject* parent = nullptr);
    ~AlertSound() override;

    static AlertSound& instance();
    static QString themeSoundPath();

    void ring();
    void stop();
    bool isRinging() const { return ringing_; }

private:
    QString path_;
    std::unique_ptr<AudioPlayer> player_;
    bool ringing_ = false;
};
