#include "services/calls/engine/call_engine.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/call_devices.h"
#include "services/calls/engine/receive_hand_over.h"

namespace calls {

namespace {

constexpr size_t kMaxPendingCandidates = 64;
constexpr size_t kMaxCandidateBytes = 2048;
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

// A reply of webrtcbin's promise, waited for on the caller's (never a GStreamer) thread.
struct Promise {
    GstPromise* p = gst_promise_new();
    ~Promise() { gst_promise_unref(p); }
    const GstStructure* wait() {
        if (gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) {
            return nullptr;
        }
        return gst_promise_get_reply(p);
    }
};

bool failedReply(const GstStructure* reply) {
    return reply && gst_structure_has_field(reply, "error");
}

// Whether a BGRx frame holds more than one colour (sampled on a grid).
bool nonUniform(const VideoFrame& f) {
    if (f.width <= 0 || f.height <= 0) {
        return false;
    }
    const auto at = [&](int x, int y) {
        const uint8_t* p =
            f.pixels + static_cast<size_t>(y) * static_cast<size_t>(f.stride) + static_cast<size_t>(x) * 4;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
    };
    const uint32_t first = at(0, 0);
    for (int gy = 0; gy < 8; ++gy) {
        for (int gx = 0; gx < 8; ++gx) {
            if (at(gx * (f.width - 1) / 7, gy * (f.height - 1) / 7) != first) {
                return true;
            }
        }
    }
    return false;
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

int64_t engineNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct CallEngine::Impl {
    CallDevices& devices;
    std::vector<IceServer> iceServers;
    LocalAddresses addresses;
    Callbacks cb;
    std::string echoProbe;

    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    GstElement* speaker = nullptr;
    GstElement* muteVolume = nullptr;
    GstElement* selector = nullptr;
    std::vector<GstPad*> cameraPads;  // the selector's pads, one a camera
    // While the camera is off its frames are swapped for this one black picture on their way out of
    // the selector, with their times: no second source makes black frames all call long.
    GstBuffer* black = nullptr;
    std::atomic<bool> blackOut{false};

    std::atomic<bool> closing{false};
    std::atomic<bool> flowing{false};
    std::atomic<uint64_t> audioPackets{0};
    std::atomic<uint64_t> videoPackets{0};
    std::atomic<uint64_t> remoteFrames{0};
    std::atomic<uint64_t> nonUniformFrames{0};
    std::atomic<double> audioLevel{0};
    std::atomic<int64_t> lastPacketMs{0};
    std::atomic<uint64_t> directReceivePaths{0};

    mutable std::mutex m;  // guards what follows
    bool localOpened = false;
    bool remoteSet = false;
    bool speakerTaken = false;
    bool muted = false;
    bool cameraOff = false;
    size_t cameraIndex = 0;
    std::string localSdp;
    std::string pendingOffer;
    std::vector<std::pair<int, std::string>> pendingCandidates;
    std::vector<std::string> localCandidates;

    Impl(CallDevices& dv, std::vector<IceServer> servers, LocalAddresses a, Callbacks c)
        : devices(dv), iceServers(std::move(servers)), addresses(std::move(a)), cb(std::move(c)) {
        static std::atomic<int> counter{0};
        echoProbe = "corvane-echo-probe-" + std::to_string(++counter);
    }

    void fail(const std::string& why) {
        if (!closing && cb.failed) {
            cb.failed(why);
        }
    }

    std::string midOf(int mline) const {
        std::istringstream in(localSdp);
        std::string line;
        int index = -1;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.rfind("m=", 0) == 0) {
                ++index;
            } else if (index == mline && line.rfind("a=mid:", 0) == 0) {
                return line.substr(6);
            }
        }
        return std::to_string(mline);
    }

    void applyActiveVideo() {
        if (!selector) {
            return;
        }
        blackOut = cameraOff;
        if (!cameraPads.empty()) {
            g_object_set(selector, "active-pad", cameraPads[cameraIndex % cameraPads.size()], nullptr);
        }
    }

    // One I420 frame of black (video-range luma 16, neutral chroma), shared read-only by every
    // frame sent while the camera is off.
    static GstBuffer* blackFrame() {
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
    static GstPadProbeReturn onOutgoingFrame(GstPad*, GstPadProbeInfo* info, gpointer user) {
        auto* self = static_cast<Impl*>(user);
        GstBuffer* frame = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!self->blackOut || !frame) {
            return GST_PAD_PROBE_OK;
        }
        GstBuffer* out = gst_buffer_new();
        gst_buffer_append_memory(out, gst_buffer_get_all_memory(self->black));
        gst_buffer_copy_into(out, frame,
                             GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0,
                             size_t(-1));
        gst_buffer_unref(frame);
        GST_PAD_PROBE_INFO_DATA(info) = out;
        return GST_PAD_PROBE_OK;
    }

    void addCandidateNow(int mline, const std::string& candidate) {
        g_signal_emit_by_name(webrtc, "add-ice-candidate", static_cast<guint>(mline), candidate.c_str());
    }

    // Sets a description and waits for webrtcbin's word.
    bool setDescription(const char* signal, GstWebRTCSDPType type, const std::string& sdp) {
        GstSDPMessage* message = nullptr;
        if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK) {
            return false;
        }
        GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(type, message);
        Promise promise;
        g_signal_emit_by_name(webrtc, signal, desc, promise.p);
        const GstStructure* reply = promise.wait();
        gst_webrtc_session_description_free(desc);
        return !failedReply(reply);
    }

    bool applyRemote(GstWebRTCSDPType type, const std::string& sdp) {
        if (!setDescription("set-remote-description", type, sdp)) {
            return false;
        }
        std::vector<std::pair<int, std::string>> queued;
        {
            std::lock_guard lock(m);
            remoteSet = true;
            queued.swap(pendingCandidates);
        }
        for (const auto& [mline, c] : queued) {
            addCandidateNow(mline, c);
        }
        return true;
    }

    std::string describe(const char* signal, const char* field, GstWebRTCSDPType type) {
        Promise promise;
        g_signal_emit_by_name(webrtc, signal, nullptr, promise.p);
        const GstStructure* reply = promise.wait();
        GstWebRTCSessionDescription* desc = nullptr;
        if (!reply || failedReply(reply) ||
            !gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr) || !desc) {
            throw std::runtime_error(std::string("webrtcbin gave no ") + field);
        }
        gchar* text = gst_sdp_message_as_text(desc->sdp);
        std::string sdp = text ? text : "";
        g_free(text);
        gst_webrtc_session_description_free(desc);
        {
            std::lock_guard lock(m);
            localSdp = sdp;  // read for the mids of our candidates
        }
        if (!setDescription("set-local-description", type, sdp)) {
            throw std::runtime_error("webrtcbin refused its own description");
        }
        return sdp;
    }

    // Sends one encoded stream through a transceiver of its own, with its codec named up front
    // (else an early offer has no m-line for it).
    void linkSender(GstElement* encoder, const char* rtpCaps) {
        GstPad* sink = gst_element_request_pad_simple(webrtc, "sink_%u");
        if (!sink) {
            throw std::runtime_error("webrtcbin gave no sink pad");
        }
        GstWebRTCRTPTransceiver* trans = nullptr;
        g_object_get(sink, "transceiver", &trans, nullptr);
        if (trans) {
            GstCaps* caps = gst_caps_from_string(rtpCaps);
            g_object_set(trans, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV,
                         "codec-preferences", caps, nullptr);
            gst_caps_unref(caps);
            gst_object_unref(trans);
        }
        const bool ok = linkPads(encoder, "src", sink);
        gst_object_unref(sink);
        if (!ok) {
            throw std::runtime_error("the encoder does not fit webrtcbin");
        }
    }

    // The far side's media.
    void onRemotePad(GstPad* pad) {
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

    // The decoded voice goes through the level meter to the loudspeaker; a second voice stream, which
    // this call never has, plays into nothing.
    void playVoice(GstElement* chain) {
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

    void packet(std::atomic<uint64_t>& counter) {
        ++counter;
        lastPacketMs = engineNowMs();
        if (!flowing.exchange(true) && !closing) {
            // Only a voice call goes without the receive queue: with video's hundred packets a second
            // the queue's thread switch costs less than the socket's thread doing the work itself
            // (a video call measured about a tenth more CPU without it).
            bool video = false;
            {
                std::lock_guard lock(m);
                video = localSdp.find("\nm=video") != std::string::npos;
            }
            if (!video) {
                skipReceiveHandOver(webrtc, directReceivePaths);
            }
            if (cb.mediaFlowing) {
                cb.mediaFlowing();
            }
        }
    }
    static GstPadProbeReturn onAudioPacket(GstPad*, GstPadProbeInfo*, gpointer user) {
        auto* self = static_cast<Impl*>(user);
        self->packet(self->audioPackets);
        return GST_PAD_PROBE_OK;
    }
    static GstPadProbeReturn onVideoPacket(GstPad*, GstPadProbeInfo*, gpointer user) {
        auto* self = static_cast<Impl*>(user);
        self->packet(self->videoPackets);
        return GST_PAD_PROBE_OK;
    }

    static GstPadProbeReturn onAudioSamples(GstPad*, GstPadProbeInfo* info, gpointer user) {
        auto* self = static_cast<Impl*>(user);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* samples = reinterpret_cast<const int16_t*>(map.data);
            const size_t n = map.size / 2;
            double sum = 0;
            for (size_t i = 0; i < n; ++i) {
                sum += double(samples[i]) * double(samples[i]);
            }
            self->audioLevel = n ? std::sqrt(sum / double(n)) / 32768.0 : 0.0;
            gst_buffer_unmap(buffer, &map);
        }
        return GST_PAD_PROBE_OK;
    }

    void attachSink(GstElement* chain, const char* name, bool local) {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(chain), name);
        if (!sink) {
            return;
        }
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = local ? &Impl::onLocalSample : &Impl::onRemoteSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
    }
    static GstFlowReturn onLocalSample(GstAppSink* sink, gpointer user) {
        auto* self = static_cast<Impl*>(user);
        if (auto f = frameOf(sink); f && !self->closing && self->cb.localFrame) {
            self->cb.localFrame(std::move(*f));
        }
        return GST_FLOW_OK;
    }
    static GstFlowReturn onRemoteSample(GstAppSink* sink, gpointer user) {
        auto* self = static_cast<Impl*>(user);
        if (auto f = frameOf(sink)) {
            ++self->remoteFrames;
            if (nonUniform(*f)) {
                ++self->nonUniformFrames;
            }
            if (!self->closing && self->cb.remoteFrame) {
                self->cb.remoteFrame(std::move(*f));
            }
        }
        return GST_FLOW_OK;
    }

    void onLocalCandidate(guint mline, const char* candidate) {
        if (closing || !candidate || !addresses.allowsCandidate(candidate)) {
            return;
        }
        std::string mid;
        {
            std::lock_guard lock(m);
            mid = midOf(static_cast<int>(mline));
            localCandidates.push_back(candidate);
        }
        if (cb.localCandidate) {
            cb.localCandidate(
                nlohmann::json{{"candidate", candidate}, {"sdpMid", mid}, {"sdpMLineIndex", mline}}.dump());
        }
    }

    void onIceState() {
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        if (state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED ||
            state == GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED) {
            fail("the connection was lost");
        }
    }

    static GstBusSyncReply onBus(GstBus*, GstMessage* message, gpointer user) {
        auto* self = static_cast<Impl*>(user);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            self->fail("the media pipeline failed");
        }
        gst_message_unref(message);
        return GST_BUS_DROP;  // nobody pops this bus: keep it empty
    }
};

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
    // One STUN server at most (webrtcbin takes one); TURN servers each by the signal.
    bool stunSet = false;
    for (const auto& s : d->iceServers) {
        if (s.url.rfind("stun:", 0) == 0 && !stunSet) {
            g_object_set(d->webrtc, "stun-server", ("stun://" + s.url.substr(5)).c_str(), nullptr);
            stunSet = true;
        } else if (s.url.rfind("turn:", 0) == 0 || s.url.rfind("turns:", 0) == 0) {
            const auto colon = s.url.find(':');
            gchar* user = g_uri_escape_string(s.username.c_str(), nullptr, FALSE);
            gchar* pass = g_uri_escape_string(s.credential.c_str(), nullptr, FALSE);
            const std::string uri =
                s.url.substr(0, colon) + "://" + user + ":" + pass + "@" + s.url.substr(colon + 1);
            g_free(user);
            g_free(pass);
            gboolean added = FALSE;
            g_signal_emit_by_name(d->webrtc, "add-turn-server", uri.c_str(), &added);
        }
    }
    GObject* ice = nullptr;
    g_object_get(d->webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        if (d->addresses.pinned()) {
            g_object_set(ice, "ice-tcp", FALSE, nullptr);
            for (const auto& a : d->addresses.addresses()) {
                gboolean ok = FALSE;
                g_signal_emit_by_name(ice, "add-local-ip-address", a.c_str(), &ok);
            }
        }
        // Without connectivity checks on an idle link a vanished peer is never noticed.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
            GObject* agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
                g_object_unref(agent);
            }
        }
        g_object_unref(ice);
    }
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

std::string CallEngine::openLocalMedia(const std::string& mediaType) {
    GstElement* mic = d->devices.createMicrophone(d->echoProbe);
    if (!mic) {
        throw std::runtime_error("the microphone cannot be opened");
    }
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

std::string CallEngine::createOffer() {
    return d->describe("create-offer", "offer", GST_WEBRTC_SDP_TYPE_OFFER);
}

std::string CallEngine::createAnswer() {
    return d->describe("create-answer", "answer", GST_WEBRTC_SDP_TYPE_ANSWER);
}

bool CallEngine::setRemoteDescription(const std::string& type, const std::string& sdp) {
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK) {
        return false;
    }
    gst_sdp_message_free(message);
    if (type == "offer") {
        std::lock_guard lock(d->m);
        if (!d->localOpened) {
            d->pendingOffer = sdp;
            return true;
        }
    }
    return d->applyRemote(type == "offer" ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
}

void CallEngine::addRemoteCandidate(const std::string& candidateJson) {
    const auto j = nlohmann::json::parse(candidateJson, nullptr, false);
    if (!j.is_object() || !j.contains("candidate") || !j["candidate"].is_string() ||
        !j.contains("sdpMLineIndex") || !j["sdpMLineIndex"].is_number_integer()) {
        return;
    }
    const auto candidate = j["candidate"].get<std::string>();
    const auto mline = j["sdpMLineIndex"].get<int64_t>();
    if (candidate.empty() || candidate.size() > kMaxCandidateBytes || mline < 0 || mline > 16 ||
        !d->addresses.allowsCandidate(candidate)) {
        return;
    }
    {
        std::lock_guard lock(d->m);
        if (!d->remoteSet) {
            if (d->pendingCandidates.size() < kMaxPendingCandidates) {
                d->pendingCandidates.emplace_back(static_cast<int>(mline), candidate);
            }
            return;
        }
    }
    d->addCandidateNow(static_cast<int>(mline), candidate);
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

CallEngineStats CallEngine::stats() const {
    CallEngineStats s;
    s.audioPackets = d->audioPackets;
    s.videoPackets = d->videoPackets;
    s.remoteFrames = d->remoteFrames;
    s.nonUniformRemoteFrames = d->nonUniformFrames;
    s.remoteAudioLevel = d->audioLevel;
    s.lastPacketMs = d->lastPacketMs;
    s.directReceivePaths = d->directReceivePaths;
    std::lock_guard lock(d->m);
    s.localCandidates = d->localCandidates;
    return s;
}

}  // namespace calls
