#include "services/calls/engine/call_engine_impl.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include "platform/call_devices.h"

// The pipeline of a call: the local microphone and cameras into their encoders and webrtcbin's
// senders, and the far side's streams out of webrtcbin into their decoders, the loudspeaker and the
// frame callbacks.

namespace calls {

namespace {

constexpr const char* kAudioRtpCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000";
constexpr const char* kVideoRtpCaps =
    "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000";
// A camera that can give 640x480 at 30 frames is asked for exactly that, so nothing is scaled or
// converted per frame; any other camera is shaped to it.
constexpr const char* kVideoShape =
    "capsfilter caps=\"video/x-raw,width=640,height=480,framerate=30/1;video/x-raw\" ! "
    "videoconvert ! videoscale ! videorate ! "
    "capsfilter caps=\"video/x-raw,format=I420,width=640,height=480,framerate=30/1\"";
// Voice in 60 ms packets. Every packet wakes three threads (the sender's microphone thread; on the far
// side the socket's and the jitter buffer's), and on a loaded machine
// a wake-up costs more than encoding the packet: a third fewer packets than 40 ms, for 20 ms more
// delay, within what Opus carries in one packet. Complexity 5 costs about half of the default 10 for
// a difference a voice call does not carry. No DTX: in the encoder's music-capable mode it saves
// nothing, and its speech mode costs twice the encoding and takes steady tones for silence.
const std::string kVoiceEncoder =
    "opusenc bitrate=32000 complexity=5 frame-size=" + std::to_string(kCallAudioPacketMs);
// Realtime VP8 on one thread: libvpx's row threads wait for each other by spinning, which on a busy
// machine burned three times the encoding itself and still fell behind. At the fastest realtime
// speed one thread keeps 640x480 at 30 frames with room to spare; constant bitrate and no
// look-ahead suit a live link.
constexpr const char* kVideoEncoder =
    "vp8enc deadline=1 cpu-used=16 threads=1 end-usage=cbr lag-in-frames=0 error-resilient=default "
    "target-bitrate=800000 keyframe-max-dist=60";
// The far side's voice, decoded straight to what the loudspeaker and the level meter take: the
// decoder asked for one channel does not make two for a converter to mix down again.
constexpr const char* kVoiceDecoder =
    "rtpopusdepay ! opusdec ! capsfilter caps=\"audio/x-raw,format=S16LE,rate=48000,channels=1\"";
// The far side's video, decoded and converted on the jitter buffer's own thread (one thread for the
// same reason as the encoder); the sink keeps only the newest frame, so a slow painter drops frames
// rather than holding up the decoder.
constexpr const char* kVideoDecoder =
    "rtpvp8depay ! vp8dec threads=1 ! videoconvert ! capsfilter caps=\"video/x-raw,format=BGRx\" ! "
    "appsink name=remote sync=false async=false max-buffers=1 drop=true";
// What the shaped camera gives and the encoder takes.
constexpr int kVideoWidth = 640;
constexpr int kVideoHeight = 480;
// The own picture shows small in a corner: it is scaled down in I420 before the one conversion to
// the painter's format, a quarter of the pixels.
constexpr const char* kPreviewShape =
    "videoscale ! capsfilter caps=\"video/x-raw,width=320,height=240\" ! videoconvert ! "
    "capsfilter caps=\"video/x-raw,format=BGRx\"";

GstElement* bin(const std::string& description) {
    GError* error = nullptr;
    GstElement* b = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (error) {
        const std::string why = error->message;
        g_error_free(error);
        if (b) {
            gst_object_unref(b);
        }
        throw std::runtime_error("a media element is missing: " + why);
    }
    return b;
}

// Adds `element` to the running pipeline and brings it to the pipeline's state.
void addRunning(GstElement* pipeline, GstElement* element) {
    gst_bin_add(GST_BIN(pipeline), element);
    gst_element_sync_state_with_parent(element);
}

// Adds `chain` (upstream first) to the running pipeline linked in order, runs `linkRest` (which links
// its downstream end onwards), then starts it from its downstream end, so no source pushes into a
// pad that is not linked yet.
void addLinked(GstElement* pipeline, std::initializer_list<GstElement*> chain,
               const std::function<void()>& linkRest = {}) {
    GstElement* prev = nullptr;
    for (GstElement* e : chain) {
        gst_bin_add(GST_BIN(pipeline), e);
        if (prev) {
            gst_element_link(prev, e);
        }
        prev = e;
    }
    if (linkRest) {
        linkRest();
    }
    std::vector<GstElement*> reversed(chain);
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) {
        gst_element_sync_state_with_parent(*it);
    }
}

bool linkPads(GstElement* from, const char* fromPad, GstPad* to) {
    GstPad* src = gst_element_get_static_pad(from, fromPad);
    const bool ok = src && gst_pad_link(src, to) == GST_PAD_LINK_OK;
    if (src) {
        gst_object_unref(src);
    }
    return ok;
}

// The sample's buffer stays mapped while the frame (or a copy of it) is held.
struct MappedSample {
    GstSample* sample = nullptr;
    GstBuffer* buffer = nullptr;
    GstMapInfo map{};
    ~MappedSample() {
        if (buffer) {
            gst_buffer_unmap(buffer, &map);
        }
        if (sample) {
            gst_sample_unref(sample);
        }
    }
};

std::optional<VideoFrame> frameOf(GstAppSink* sink) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) {
        return std::nullopt;
    }
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int w = 0;
    int h = 0;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    auto mapped = std::make_shared<MappedSample>();
    mapped->sample = sample;  // unreferenced with `mapped` from here on
    if (!gst_structure_get_int(s, "width", &w) || !gst_structure_get_int(s, "height", &h) || w <= 0 ||
        h <= 0 || !buffer || !gst_buffer_map(buffer, &mapped->map, GST_MAP_READ)) {
        return std::nullopt;
    }
    mapped->buffer = buffer;
    const size_t stride = static_cast<size_t>(w) * 4;
    if (mapped->map.size < stride * static_cast<size_t>(h)) {
        return std::nullopt;
    }
    VideoFrame f;
    f.width = w;
    f.height = h;
    f.stride = static_cast<int>(stride);
    f.pixels = mapped->map.data;
    f.hold = std::move(mapped);
    return f;
}

}  // namespace

void CallEngine::Impl::applyActiveVideo() {
    if (!selector) {
        return;
    }
    blackOut = cameraOff;
    if (!cameraPads.empty()) {
        g_object_set(selector, "active-pad", cameraPads[cameraIndex % cameraPads.size()], nullptr);
    }
}

GstBuffer* CallEngine::Impl::blackFrame() {
    const size_t luma = size_t(kVideoWidth) * kVideoHeight;
    GstBuffer* b = gst_buffer_new_allocate(nullptr, luma * 3 / 2, nullptr);
    GstMapInfo map;
    if (gst_buffer_map(b, &map, GST_MAP_WRITE)) {
        std::memset(map.data, 16, luma);
        std::memset(map.data + luma, 128, luma / 2);
        gst_buffer_unmap(b, &map);
    }
    return b;
}

GstPadProbeReturn CallEngine::Impl::onOutgoingFrame(GstPad*, GstPadProbeInfo* info, gpointer user) {
    auto* self = static_cast<Impl*>(user);
    GstBuffer* frame = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!self->blackOut || !frame) {
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* out = gst_buffer_new();
    gst_buffer_append_memory(out, gst_buffer_get_all_memory(self->black));
    gst_buffer_copy_into(out, frame, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS),
                         0, size_t(-1));
    gst_buffer_unref(frame);
    GST_PAD_PROBE_INFO_DATA(info) = out;
    return GST_PAD_PROBE_OK;
}

void CallEngine::Impl::linkSender(GstElement* encoder, const char* rtpCaps) {
    GstPad* sink = gst_element_request_pad_simple(webrtc, "sink_%u");
    if (!sink) {
        throw std::runtime_error("webrtcbin gave no sink pad");
    }
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_object_get(sink, "transceiver", &trans, nullptr);
    if (trans) {
        GstCaps* caps = gst_caps_from_string(rtpCaps);
        g_object_set(trans, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, "codec-preferences",
                     caps, nullptr);
        gst_caps_unref(caps);
        gst_object_unref(trans);
    }
    const bool ok = linkPads(encoder, "src", sink);
    gst_object_unref(sink);
    if (!ok) {
        throw std::runtime_error("the encoder does not fit webrtcbin");
    }
}

void CallEngine::Impl::onRemotePad(GstPad* pad) {
    if (closing || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
        return;
    }
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) {
        caps = gst_pad_query_caps(pad, nullptr);
    }
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const char* media = s ? gst_structure_get_string(s, "media") : nullptr;
    const char* name = s ? gst_structure_get_string(s, "encoding-name") : nullptr;
    const bool video = media && std::string(media) == "video";
    const std::string encoding = name ? name : "";
    if (caps) {
        gst_caps_unref(caps);
    }
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, video ? &Impl::onVideoPacket : &Impl::onAudioPacket,
                      this, nullptr);
    // Only the codecs our transceivers offer are decoded; anything else is not played.
    const bool known = video ? encoding == "VP8" : encoding == "OPUS";
    try {
        if (!known) {
            throw std::runtime_error("unknown codec");
        }
        GstElement* chain = bin(video ? kVideoDecoder : kVoiceDecoder);
        if (video) {
            attachSink(chain, "remote", false);
            addRunning(pipeline, chain);
        } else {
            addRunning(pipeline, chain);
            playVoice(chain);
        }
        GstPad* in = gst_element_get_static_pad(chain, "sink");
        const bool linked = gst_pad_link(pad, in) == GST_PAD_LINK_OK;
        gst_object_unref(in);
        if (!linked) {
            throw std::runtime_error("not linked");
        }
    } catch (const std::exception&) {
        fail("the far side's stream could not be decoded");
    }
}

void CallEngine::Impl::playVoice(GstElement* chain) {
    GstPad* out = gst_element_get_static_pad(chain, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, &Impl::onAudioSamples, this, nullptr);
    gst_object_unref(out);
    GstElement* target = nullptr;
    {
        std::lock_guard lock(m);
        if (!speakerTaken && speaker) {
            speakerTaken = true;
            target = speaker;
        }
    }
    if (!target) {
        target = gst_element_factory_make("fakesink", nullptr);
        g_object_set(target, "sync", FALSE, "async", FALSE, nullptr);
        addRunning(pipeline, target);
    }
    gst_element_link(chain, target);
}

void CallEngine::Impl::attachSink(GstElement* chain, const char* name, bool local) {
    GstElement* sink = gst_bin_get_by_name(GST_BIN(chain), name);
    if (!sink) {
        return;
    }
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = local ? &Impl::onLocalSample : &Impl::onRemoteSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_object_unref(sink);
}

GstFlowReturn CallEngine::Impl::onLocalSample(GstAppSink* sink, gpointer user) {
    auto* self = static_cast<Impl*>(user);
    if (auto f = frameOf(sink); f && !self->closing && self->cb.localFrame) {
        self->cb.localFrame(std::move(*f));
    }
    return GST_FLOW_OK;
}

GstFlowReturn CallEngine::Impl::onRemoteSample(GstAppSink* sink, gpointer user) {
    auto* self = static_cast<Impl*>(user);
    if (auto f = frameOf(sink)) {
        self->countRemoteFrame(*f);
        if (!self->closing && self->cb.remoteFrame) {
            self->cb.remoteFrame(std::move(*f));
        }
    }
    return GST_FLOW_OK;
}

bool CallEngine::Impl::microphoneFailedWhileAwaited(GstObject* source) {
    GstElement* mic = microphone.load();
    if (!mic || !source ||
        (source != GST_OBJECT(mic) && !gst_object_has_as_ancestor(source, GST_OBJECT(mic)))) {
        return false;
    }
    std::lock_guard lock(microphoneMutex);
    if (microphoneState == Microphone::heard) {
        return false;
    }
    // Its first failure decides the opening; the ones that follow it (the stream it stops) are the
    // same failure, which the opening reports.
    microphoneState = Microphone::failed;
    microphoneChanged.notify_all();
    return true;
}

GstBusSyncReply CallEngine::Impl::onBus(GstBus*, GstMessage* message, gpointer user) {
    auto* self = static_cast<Impl*>(user);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR &&
        !self->microphoneFailedWhileAwaited(GST_MESSAGE_SRC(message))) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        // GStreamer's own words for what failed (a device, a decoder), never the far side's data.
        const std::string why = error && error->message ? error->message : "";
        if (error) {
            g_error_free(error);
        }
        self->fail(why.empty() ? "the media pipeline failed" : "the media pipeline failed: " + why);
    }
    gst_message_unref(message);
    return GST_BUS_DROP;  // nobody pops this bus: keep it empty
}

GstPadProbeReturn CallEngine::Impl::onMicrophoneHeard(GstPad*, GstPadProbeInfo*, gpointer user) {
    auto* self = static_cast<Impl*>(user);
    std::lock_guard lock(self->microphoneMutex);
    if (self->microphoneState == Microphone::waiting) {
        self->microphoneState = Microphone::heard;
        self->microphoneChanged.notify_all();
    }
    return GST_PAD_PROBE_REMOVE;
}

std::string CallEngine::openLocalMedia(const std::string& mediaType) {
    GstElement* mic = d->devices.createMicrophone(d->echoProbe);
    if (!mic) {
        throw NoMicrophone();
    }
    // A device can open and still fail once it starts (a sound server's fallback with no card behind
    // it): its first sound, or its failure, decides before the call goes on.
    if (GstPad* out = gst_element_get_static_pad(mic, "src")) {
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, &Impl::onMicrophoneHeard, d.get(), nullptr);
        gst_object_unref(out);
    } else {
        d->microphoneState = Impl::Microphone::heard;
    }
    d->microphone = mic;
    // Encoded on the microphone's own thread: a queue here would only add a hand-over a packet. The
    // microphone gives the encoder's format (kCallAudioFormat), so no converter or resampler sits
    // here passing each buffer on.
    GstElement* voice = bin("volume name=mute ! " + kVoiceEncoder +
                            " ! rtpopuspay pt=111 ! capsfilter caps=\"" + kAudioRtpCaps + "\"");
    {
        std::lock_guard lock(d->m);
        d->muteVolume = gst_bin_get_by_name(GST_BIN(voice), "mute");
        g_object_set(d->muteVolume, "mute", d->muted, nullptr);
    }
    addLinked(d->pipeline, {mic, voice}, [&] { d->linkSender(voice, kAudioRtpCaps); });
    {
        std::unique_lock lock(d->microphoneMutex);
        // A live microphone gives its first packet within tens of milliseconds; one that says
        // nothing for this long is taken as it is, as before.
        d->microphoneChanged.wait_for(lock, std::chrono::seconds(5),
                                      [&] { return d->microphoneState != Impl::Microphone::waiting; });
        if (d->microphoneState == Impl::Microphone::failed) {
            throw NoMicrophone();
        }
        d->microphoneState = Impl::Microphone::heard;  // a later failure ends the call as any other
    }

    std::string opened = "audio";
    if (mediaType == "video") {
        std::vector<GstElement*> cameras;
        for (int i = 0; i < d->devices.cameraCount(); ++i) {
            if (GstElement* c = d->devices.createCamera(i)) {
                cameras.push_back(c);
            }
        }
        if (!cameras.empty()) {
            d->selector = gst_element_factory_make("input-selector", nullptr);
            // Every source is live: the ones not shown are dropped at once rather than held back
            // to the shown one's clock, so a switch shows the new picture on its next frame.
            g_object_set(d->selector, "sync-streams", FALSE, nullptr);
            // A sink added to the running pipeline must not wait for a preroll (async=false): the
            // pipeline would fall back to PAUSED, where live sources make nothing, and the camera
            // branches joining later would never start. The encoder's queue drops stale frames, so a
            // busy encoder costs frames rather than seconds of delay; the small preview is made on the
            // camera's thread, without a second hand-over a frame.
            GstElement* send =
                bin(std::string("tee name=t ! queue name=encoder leaky=downstream max-size-buffers=2 ! ") +
                    kVideoEncoder + " ! rtpvp8pay pt=96 ! capsfilter caps=\"" + kVideoRtpCaps + "\" t. ! " +
                    kPreviewShape + " ! appsink name=local sync=false async=false max-buffers=1 drop=true");
            d->attachSink(send, "local", true);
            addLinked(d->pipeline, {d->selector, send}, [&] { d->linkSender(send, kVideoRtpCaps); });
            d->black = Impl::blackFrame();
            GstPad* out = gst_element_get_static_pad(d->selector, "src");
            gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, &Impl::onOutgoingFrame, d.get(), nullptr);
            gst_object_unref(out);
            const auto feed = [&](GstElement* source) {
                GstElement* shape = bin(kVideoShape);
                gst_bin_add_many(GST_BIN(d->pipeline), source, shape, nullptr);
                gst_element_link(source, shape);
                GstPad* pad = gst_element_request_pad_simple(d->selector, "sink_%u");
                linkPads(shape, "src", pad);
                gst_element_sync_state_with_parent(shape);
                gst_element_sync_state_with_parent(source);
                return pad;
            };
            for (auto* c : cameras) {
                d->cameraPads.push_back(feed(c));
            }
            {
                std::lock_guard lock(d->m);
                d->applyActiveVideo();
            }
            opened = "video";
        }
    }
    std::string offer;
    {
        std::lock_guard lock(d->m);
        d->localOpened = true;
        offer.swap(d->pendingOffer);
    }
    if (!offer.empty() && !d->applyRemote(GST_WEBRTC_SDP_TYPE_OFFER, offer)) {
        throw std::runtime_error("the far side's offer was refused");
    }
    return opened;
}

}  // namespace calls
