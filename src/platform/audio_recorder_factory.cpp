#include "platform/audio_recorder_factory.h"

#include "platform/av_module.h"
#include "platform/tone_audio_recorder.h"

namespace {

// The recorder while the audio module cannot be loaded: like the desktop's without a microphone, it
// refuses every start and says why.
class UnavailableAudioRecorder final : public AudioRecorder {
public:
    bool hasPermission() override { return true; }
    StartError start(const QString&) override { return StartError::NoDevice; }
    std::optional<QString> stop() override { return std::nullopt; }
    bool isRecording() const override { return false; }
    QString lastError() const override { return AvModule::loadError(); }
};

std::function<std::unique_ptr<AudioRecorder>()>& recorderFactory() {
    static std::function<std::unique_ptr<AudioRecorder>()> f;
    return f;
}
}  // namespace

std::unique_ptr<AudioRecorder> AudioRecorderFactory::create() {
    if (recorderFactory()) {
        return recorderFactory()();
    }
    if (qgetenv("CORVANE_CALL_TEST_DEVICES") == "1") {
        return std::make_unique<ToneAudioRecorder>();
    }
    if (const AvModuleApi* av = AvModule::api()) {
        return av->audioRecorder();
    }
    return std::make_unique<UnavailableAudioRecorder>();
}

void AudioRecorderFactory::set(std::function<std::unique_ptr<AudioRecorder>()> f) {
    recorderFactory() = std::move(f);
}
