#include "services/calls/engine/call_engine_impl.h"

#include <chrono>
#include <cmath>

#include "services/calls/engine/receive_hand_over.h"

// What the engine counts of the far side's media: its packets, frames and loudness.

namespace calls {

namespace {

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

}  // namespace

int64_t engineNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CallEngine::Impl::packet(std::atomic<uint64_t>& counter) {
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

GstPadProbeReturn CallEngine::Impl::onAudioPacket(GstPad*, GstPadProbeInfo*, gpointer user) {
    auto* self = static_cast<Impl*>(user);
    self->packet(self->audioPackets);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn CallEngine::Impl::onVideoPacket(GstPad*, GstPadProbeInfo*, gpointer user) {
    auto* self = static_cast<Impl*>(user);
    self->packet(self->videoPackets);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn CallEngine::Impl::onAudioSamples(GstPad*, GstPadProbeInfo* info, gpointer user) {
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

void CallEngine::Impl::countRemoteFrame(const VideoFrame& frame) {
    ++remoteFrames;
    if (nonUniform(frame)) {
        ++nonUniformFrames;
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
    if (d->webrtc) {
        GstWebRTCICEGatheringState gathering = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        g_object_get(d->webrtc, "ice-gathering-state", &gathering, nullptr);
        s.gatheringComplete = gathering == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
    }
    std::lock_guard lock(d->m);
    s.localCandidates = d->localCandidates;
    return s;
}

}  // namespace calls
