#pragma once

// The engine's inside, shared by its parts: the pipeline it builds (call_pipeline.cpp), the webrtcbin
// transport and its signalling (call_transport.cpp) and what it counts of the far side's media
// (call_stats.cpp). Not for anyone outside the engine.

#include "services/calls/engine/call_engine.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace calls {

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

    // The microphone as it joined the pipeline (which holds it), and whether it has been heard: the
    // opening waits for its first sound or its failure, so a device that cannot be opened fails the
    // call before any offer or answer reaches the far side.
    enum class Microphone { waiting, heard, failed };
    std::atomic<GstElement*> microphone{nullptr};
    std::mutex microphoneMutex;
    std::condition_variable microphoneChanged;
    Microphone microphoneState = Microphone::waiting;  // guarded by microphoneMutex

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

    Impl(CallDevices& dv, std::vector<IceServer> servers, LocalAddresses a, Callbacks c);

    void fail(const std::string& why);

    // The pipeline (call_pipeline.cpp).
    void applyActiveVideo();
    // One I420 frame of black (video-range luma 16, neutral chroma), shared read-only by every
    // frame sent while the camera is off.
    static GstBuffer* blackFrame();
    static GstPadProbeReturn onOutgoingFrame(GstPad*, GstPadProbeInfo* info, gpointer user);
    // Sends one encoded stream through a transceiver of its own, with its codec named up front
    // (else an early offer has no m-line for it).
    void linkSender(GstElement* encoder, const char* rtpCaps);
    // The far side's media.
    void onRemotePad(GstPad* pad);
    // The decoded voice goes through the level meter to the loudspeaker; a second voice stream, which
    // this call never has, plays into nothing.
    void playVoice(GstElement* chain);
    void attachSink(GstElement* chain, const char* name, bool local);
    static GstFlowReturn onLocalSample(GstAppSink* sink, gpointer user);
    static GstFlowReturn onRemoteSample(GstAppSink* sink, gpointer user);
    static GstBusSyncReply onBus(GstBus*, GstMessage* message, gpointer user);
    static GstPadProbeReturn onMicrophoneHeard(GstPad*, GstPadProbeInfo*, gpointer user);
    // Whether `source` is the microphone or inside it and failed before it was heard: the opening
    // reports that failure (and what follows from it) as NoMicrophone.
    bool microphoneFailedWhileAwaited(GstObject* source);

    // The transport and its signalling (call_transport.cpp).
    // The ICE servers and the agent's local addresses, on the new webrtcbin.
    void configureIce();
    std::string midOf(int mline) const;
    void addCandidateNow(int mline, const std::string& candidate);
    // Sets a description and waits for webrtcbin's word.
    bool setDescription(const char* signal, GstWebRTCSDPType type, const std::string& sdp);
    bool applyRemote(GstWebRTCSDPType type, const std::string& sdp);
    std::string describe(const char* signal, const char* field, GstWebRTCSDPType type);
    void onLocalCandidate(guint mline, const char* candidate);
    void onIceState();

    // What arrives from the far side (call_stats.cpp).
    void packet(std::atomic<uint64_t>& counter);
    static GstPadProbeReturn onAudioPacket(GstPad*, GstPadProbeInfo*, gpointer user);
    static GstPadProbeReturn onVideoPacket(GstPad*, GstPadProbeInfo*, gpointer user);
    static GstPadProbeReturn onAudioSamples(GstPad*, GstPadProbeInfo* info, gpointer user);
    // Counts one decoded remote frame, and whether it holds more than one colour.
    void countRemoteFrame(const VideoFrame& frame);
};

}  // namespace calls
