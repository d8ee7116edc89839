#include "platform/audio_player.h"

#include "platform/av_module.h"

namespace {

// The player while the audio module cannot be loaded: every file fails at once, as the real player
// fails a file it cannot play, and the log says why.
class UnavailableAudioPlayer final : public AudioPlayer {
public:
    void play(const QString&) override { emit failed(AvModule::loadError()); }
    void pause() override {}
    void resume() override {}
    void stop() override {}
    void seek(qint64) override {}
    void setRate(double) override {}
    bool isPlaying() const override { return false; }
};

std::function<std::unique_ptr<AudioPlayer>()>& factory() {
    static std::function<std::unique_ptr<AudioPlayer>()> f;
    return f;
}
}  // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::create() {
    if (factory()) {
        return factory()();
    }
    if (const AvModuleApi* av = AvModule::api()) {
        return av->audioPlayer();
    }
    return std::make_unique<UnavailableAudioPlayer>();
}

void AudioPlayer::setFactory(std::function<std::unique_ptr<AudioPlayer>()> f) {
    factory() = std::move(f);
}
