#include "platform/audio_player.h"

#include "platform/gst_audio_player.h"

namespace {
std::function<std::unique_ptr<AudioPlayer>()>& factory() {
    static std::function<std::unique_ptr<AudioPlayer>()> f;
    return f;
}
}  // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::create() {
    if (factory()) {
        return factory()();
    }
    return std::make_unique<GstAudioPlayer>();
}

void AudioPlayer::setFactory(std::function<std::unique_ptr<AudioPlayer>()> f) {
    factory() = std::move(f);
}
