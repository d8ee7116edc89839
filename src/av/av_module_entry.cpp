#include "pages/media/fullscreen_video_page.h"
#include "platform/av_module.h"
#include "platform/gst_audio_player.h"
#include "platform/qt_audio_recorder.h"
#include "platform/qt_camera_source.h"
#include "services/calls/gst_call_media.h"

namespace {

const AvModuleApi kApi{
    kAvModuleAbi,
    []() -> std::unique_ptr<AudioPlayer> { return std::make_unique<GstAudioPlayer>(); },
    []() -> std::unique_ptr<AudioRecorder> { return std::make_unique<QtAudioRecorder>(); },
    []() -> std::unique_ptr<CameraSource> { return std::make_unique<QtCameraSource>(); },
    [] { return GstCallMedia::fromEnvironment(); },
    [](const Message& message) -> QWidget* { return new FullscreenVideoPage(message); },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const AvModuleApi* corvane_av_module() {
    return &kApi;
}
