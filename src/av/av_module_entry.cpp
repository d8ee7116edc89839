#include <gst/gst.h>

#include "pages/media/fullscreen_video_page.h"
#include "platform/av_module.h"
#include "platform/call_devices.h"
#include "platform/gst_audio_player.h"
#include "platform/qt_audio_recorder.h"
#include "platform/qt_camera_source.h"
#include "services/calls/gst_call_media.h"

namespace {

// What the voice player, the call's pipelines and the test devices are built from. Loading a plugin
// maps its library and registers its types: a few hundred milliseconds for the set, spent before the
// first call instead of during it; the last few are what a voice message's first play opens (its file,
// its parser, the desktop's sound output). A name this GStreamer lacks is passed over.
constexpr const char* kWarmElements[] = {
    "playbin",         "scaletempo",   "autoaudiosink", "autoaudiosrc", "fakesink",     "webrtcbin",
    "nicesrc",         "nicesink",     "dtlssrtpenc",   "dtlssrtpdec",  "rtpbin",       "opusenc",
    "opusdec",         "rtpopuspay",   "rtpopusdepay",  "vp8enc",       "vp8dec",       "rtpvp8pay",
    "rtpvp8depay",     "videoconvert", "videoscale",    "videorate",    "audioconvert", "audioresample",
    "capsfilter",      "volume",       "tee",           "queue",        "appsink",      "webrtcdsp",
    "webrtcechoprobe", "audiotestsrc", "videotestsrc",  "filesrc",      "uridecodebin", "decodebin",
    "wavparse",        "pulsesink",
};

int warmUp(const std::atomic<bool>* stop) {
    if (stop->load() || !ensureGstreamer()) {
        return 0;
    }
    int loadedPlugins = 0;
    for (const char* name : kWarmElements) {
        if (stop->load()) {
            break;
        }
        if (GstElementFactory* factory = gst_element_factory_find(name)) {
            if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) {
                gst_object_unref(loaded);
                ++loadedPlugins;
            }
            gst_object_unref(factory);
        }
    }
    return loadedPlugins;
}

const AvModuleApi kApi{
    kAvModuleAbi,
    []() -> std::unique_ptr<AudioPlayer> { return std::make_unique<GstAudioPlayer>(); },
    []() -> std::unique_ptr<AudioRecorder> { return std::make_unique<QtAudioRecorder>(); },
    []() -> std::unique_ptr<CameraSource> { return std::make_unique<QtCameraSource>(); },
    [] { return GstCallMedia::fromEnvironment(); },
    [](const Message& message) -> QWidget* { return new FullscreenVideoPage(message); },
    &warmUp,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const AvModuleApi* corvane_av_module() {
    return &kApi;
}
