/*
 * Keeps the one voice player as a lazily made instance and mirrors the platform player's reports
 * (playing, position, duration) into fields that views read, emitting `changed` after each.
 * Completion, failure and `stop` all pass through `unload`, which clears the loaded message so
 * that a later `play` of it starts over. `play` chooses between resuming the paused message and
 * loading a new file.
 */
#include "services/voice_player_service.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include "platform/audio_player.h"

Q_LOGGING_CATEGORY(lcVoice, "corvane.voice")

namespace {
std::unique_ptr<VoicePlayerService>& slot() {
    static std::unique_ptr<VoicePlayerService> service;
    return service;
}
}  // namespace

VoicePlayerService::VoicePlayerService(std::unique_ptr<AudioPlayer> player, QObject* parent)
    : QObject(parent), _player(std::move(player)) {
    connect(_player.get(), &AudioPlayer::playingChanged, this, [this](bool playing) {
        _isPlaying = playing;
        emit changed();
    });
    connect(_player.get(), &AudioPlayer::positionChanged, this, [this](qint64 ms) {
        _positionMs = ms;
        emit changed();
    });
    connect(_player.get(), &AudioPlayer::durationChanged, this, [this](qint64 ms) {
        _durationMs = ms;
        emit changed();
    });
    connect(_player.get(), &AudioPlayer::completed, this, [this] {
        unload();
        emit changed();
    });
    // A file the player cannot read must not leave the bar on a message that will never play.
    connect(_player.get(), &AudioPlayer::failed, this, [this](const QString& reason) {
        qCWarning(lcVoice) << "voice playback failed:" << reason;
        unload();
        emit changed();
    });
}

VoicePlayerService::~VoicePlayerService() = default;

VoicePlayerService& VoicePlayerService::instance() {
    if (!slot()) {
        slot() = std::make_unique<VoicePlayerService>(AudioPlayer::create());
    }
    return *slot();
}

void VoicePlayerService::setInstance(std::unique_ptr<VoicePlayerService> service) {
    slot() = std::move(service);
}

void VoicePlayerService::play(const QString& path, const QString& messageId, qint64 declaredMs) {
    // Only a paused copy of the loaded message resumes, whatever `path` is; the same message while
    // it is playing falls through and restarts from 0.
    if (_currentMessageId == messageId && !_isPlaying) {
        _player->resume();
        return;
    }
    // A missing file returns before any state changes, so whatever is loaded keeps playing.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return;
    }
    _currentMessageId = messageId;
    _positionMs = 0;
    _durationMs = declaredMs;
    // Listeners learn of the new message in the next turn, after the player's own first reports.
    QTimer::singleShot(0, this, [this] { emit changed(); });
    _player->play(path);
    // The kept rate is set again for each new file; at 1.0 the call is skipped.
    if (_playbackRate != 1.0) {
        _player->setRate(_playbackRate);
    }
}

void VoicePlayerService::pause() {
    _player->pause();
}

void VoicePlayerService::resume() {
    _player->resume();
}

void VoicePlayerService::stop() {
    _player->stop();
    unload();
    emit changed();
}

void VoicePlayerService::seek(qint64 positionMs) {
    _player->seek(positionMs);
}

void VoicePlayerService::setPlaybackRate(double rate) {
    _playbackRate = rate;
    _player->setRate(rate);
    emit changed();
}

void VoicePlayerService::yieldToOtherSound() {
    if (_isPlaying) {
        _player->pause();
    }
}

// Duration and rate survive; `play` replaces the duration with the declared length of the next
// message.
void VoicePlayerService::unload() {
    _currentMessageId.reset();
    _isPlaying = false;
    _positionMs = 0;
}
