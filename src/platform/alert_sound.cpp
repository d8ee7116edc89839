#include "platform/alert_sound.h"

#include <QFileInfo>

#include "platform/audio_player.h"

AlertSound::AlertSound(QString path, QObject* parent)
    : QObject(parent), path_(path.isEmpty() ? themeSoundPath() : std::move(path)) {}

AlertSound::~AlertSound() = default;

AlertSound& AlertSound::instance() {
    static AlertSound sound;
    return sound;
}

QString AlertSound::themeSoundPath() {
    for (const char* ext : {"oga", "ogg", "wav"}) {
        const QString p =
            QStringLiteral("/usr/share/sounds/freedesktop/stereo/phone-incoming-call.") + QLatin1String(ext);
        if (QFileInfo::exists(p)) {
            return p;
        }
    }
    return QString();
}

void AlertSound::ring() {
    if (ringing_ || path_.isEmpty()) {
        return;
    }
    if (!player_) {
        player_ = AudioPlayer::create();
        // Played once per incoming call: the ring ends with the sound; a file that cannot play ends it
        // quietly.
        connect(player_.get(), &AudioPlayer::completed, this, [this] { ringing_ = false; });
        connect(player_.get(), &AudioPlayer::failed, this, [this](const QString&) { ringing_ = false; });
    }
    ringing_ = true;
    player_->play(path_);
}

void AlertSound::stop() {
    if (!ringing_) {
        return;
    }
    ringing_ = false;
    if (player_) {
        player_->stop();
    }
}
