#include "services/calls/engine/call_engine.h"

#include <stdexcept>

#include "platform/call_devices.h"
#include "services/calls/engine/call_engine_impl.h"

// The engine's life: its pipeline started and torn down, and the switches of the local media. Its
// parts are in call_pipeline.cpp, call_transport.cpp and call_stats.cpp.

namespace calls {

CallEngine::Impl::Impl(CallDevices& dv, std::vector<IceServer> servers, LocalAddresses a, Callbacks c)
    : devices(dv), iceServers(std::move(servers)), addresses(std::move(a)), cb(std::move(c)) {
    static std::atomic<int> counter{0};
    echoProbe = "corvane-echo-probe-" + std::to_string(++counter);
}

void CallEngine::Impl::fail(const std::string& why) {
    if (!closing && cb.failed) {
        cb.failed(why);
    }
}

CallEngine::CallEngine(CallDevices& devices, std::vector<IceServer> iceServers, LocalAddresses addresses,
                       Callbacks callbacks)
    : d(std::make_unique<Impl>(devices, std::move(iceServers), std::move(addresses), std::move(callbacks))) {
    cameraCount_ = devices.cameraCount();
}

CallEngine::~CallEngine() {
    d->closing = true;
    if (d->pipeline) {
        gst_element_set_state(d->pipeline, GST_STATE_NULL);
        for (auto* p : d->cameraPads) {
            gst_object_unref(p);
        }
        if (d->black) {
            gst_buffer_unref(d->black);
        }
        if (d->muteVolume) {
            gst_object_unref(d->muteVolume);
        }
        GstBus* bus = gst_element_get_bus(d->pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(d->pipeline);
    }
}

void CallEngine::start() {
    if (!ensureGstreamer()) {
        throw std::runtime_error("GStreamer cannot start");
    }
    d->pipeline = gst_pipeline_new(nullptr);
    d->webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!d->webrtc) {
        throw std::runtime_error("webrtcbin is missing");
    }
    gst_util_set_object_arg(G_OBJECT(d->webrtc), "bundle-policy", "max-bundle");
    d->configureIce();
    gst_bin_add(GST_BIN(d->pipeline), d->webrtc);
    g_signal_connect(d->webrtc, "on-ice-candidate",
                     G_CALLBACK(+[](GstElement*, guint mline, gchar* c, gpointer user) {
                         static_cast<Impl*>(user)->onLocalCandidate(mline, c);
                     }),
                     d.get());
    g_signal_connect(d->webrtc, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer user) {
                         static_cast<Impl*>(user)->onRemotePad(pad);
                     }),
                     d.get());
    g_signal_connect(
        d->webrtc, "notify::ice-connection-state",
        G_CALLBACK(+[](GstElement*, GParamSpec*, gpointer user) { static_cast<Impl*>(user)->onIceState(); }),
        d.get());
    GstBus* bus = gst_element_get_bus(d->pipeline);
    gst_bus_set_sync_handler(bus, &Impl::onBus, d.get(), nullptr);
    gst_object_unref(bus);

    d->speaker = d->devices.createSpeaker(d->echoProbe);
    if (d->speaker) {
        gst_bin_add(GST_BIN(d->pipeline), d->speaker);
    }
    if (gst_element_set_state(d->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        throw std::runtime_error("the call pipeline does not start");
    }
}

void CallEngine::setMuted(bool muted) {
    std::lock_guard lock(d->m);
    d->muted = muted;
    if (d->muteVolume) {
        g_object_set(d->muteVolume, "mute", muted, nullptr);
    }
}

void CallEngine::setCameraOff(bool off) {
    std::lock_guard lock(d->m);
    d->cameraOff = off;
    d->applyActiveVideo();
}

void CallEngine::switchCamera() {
    std::lock_guard lock(d->m);
    if (d->cameraPads.size() > 1) {
        d->cameraIndex = (d->cameraIndex + 1) % d->cameraPads.size();
        d->applyActiveVideo();
    }
}

}  // namespace calls
