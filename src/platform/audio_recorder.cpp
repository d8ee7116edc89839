#include "platform/audio_recorder.h"

#include "platform/qt_audio_recorder.h"
#include "platform/tone_audio_recorder.h"

namespace {
std::function<std::unique_ptr<AudioRecorder>()>& factory() {
    static std::function<std::unique_ptr<AudioRecorder>()> f;
    return f;
}
}  // namespace

std::unique_ptr<AudioRecorder> AudioRecorder::create() {
    if (factory()) {
        return factory()();
    }
    if (qgetenv("CORVANE_CALL_TEST_DEVICES") == "1") {
        return std::make_unique<ToneAudioRecorder>();
    }
    return std::make_unique<QtAudioRecorder>();
}

void AudioRecorder::setFactory(std::function<std::unique_ptr<AudioRecorder>()> f) {
    factory() = std::move(f);
}
