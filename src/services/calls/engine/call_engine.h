#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/calls/engine/local_addresses.h"

class CallDevices;
typedef struct _GstElement GstElement;

namespace calls {

struct IceServer {
    std::string url;  // stun:, turn: or turns:
    std::string username;
    std::string credential;
};

// One frame of video as BGRx (4 bytes a pixel, little-endian 0xffRRGGBB). The pixels are the
// pipeline's own buffer, not a copy: they stay valid and unchanged while any copy of `hold` lives.
struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    const uint8_t* pixels = nullptr;
    std::shared_ptr<const void> hold;
};

// The microphone could not be opened: there is none, or it failed as it started.
class NoMicrophone : public std::runtime_error {
public:
    NoMicrophone() : std::runtime_error("the microphone cannot be opened") {}
};

// What the far side has sent so far.
struct CallEngineStats {
    uint64_t audioPackets = 0;
    uint64_t videoPackets = 0;
    uint64_t remoteFrames = 0;
    // Remote frames that were not one colour, and the loudness of the last remote audio (0..1).
    uint64_t nonUniformRemoteFrames = 0;
    double remoteAudioLevel = 0;
    int64_t lastPacketMs = 0;  // monotonic; 0 before the first
    // Transports whose received packets go from the socket's thread to the jitter buffer directly.
    uint64_t directReceivePaths = 0;
    std::vector<std::string> localCandidates;
    // Every local candidate has been gathered.
    bool gatheringComplete = false;
};

// The media of one call on a GStreamer webrtcbin: Opus voice and realtime VP8 at 640x480 from the
// given devices, the far side's voice to the loudspeaker and its video to a frame callback. Plain
// C++, so corvane-peer drives the same engine.
//
// The operations block until webrtcbin has answered and must not run on a GStreamer thread; the
// owner runs them in order on one thread of its own. The callbacks come on GStreamer's threads: the
// owner posts them on. Destruction stops the pipeline and releases the devices; it blocks, so it
// also belongs off the GUI thread.
class CallEngine {
public:
    struct Callbacks {
        // {"candidate","sdpMid","sdpMLineIndex"} as JSON text, only once a description went out.
        std::function<void(const std::string& candidateJson)> localCandidate;
        // The first packet from the far side.
        std::function<void()> mediaFlowing;
        // ICE failed or disconnected, a pipeline error, or a remote description refused.
        std::function<void(const std::string& why)> failed;
        std::function<void(VideoFrame&& frame)> localFrame;
        std::function<void(VideoFrame&& frame)> remoteFrame;
    };

    CallEngine(CallDevices& devices, std::vector<IceServer> iceServers, LocalAddresses addresses,
               Callbacks callbacks);
    ~CallEngine();
    CallEngine(const CallEngine&) = delete;
    CallEngine& operator=(const CallEngine&) = delete;

    // Builds and starts the pipeline; throws std::runtime_error when an element is missing.
    void start();
    // Opens the microphone and, for video, the camera; gives "video", or "audio" when no camera
    // could be opened. Waits (bounded) for the microphone's first sound, and throws NoMicrophone
    // when there is none or it fails as it starts.
    std::string openLocalMedia(const std::string& mediaType);
    // Create the description, set it as the local one, give its SDP. Throw on failure.
    std::string createOffer();
    std::string createAnswer();
    // "offer" or "answer". An offer that arrives before the local media waits for them (so the
    // offer's m-lines meet our transceivers). False when webrtcbin refused it.
    bool setRemoteDescription(const std::string& type, const std::string& sdp);
    // Kept until the remote description is set; dropped when outside the allowed addresses.
    void addRemoteCandidate(const std::string& candidateJson);

    // Also apply to tracks opened later.
    void setMuted(bool muted);
    void setCameraOff(bool off);
    void switchCamera();
    int cameraCount() const { return cameraCount_; }

    CallEngineStats stats() const;

    // Internal: reached from GStreamer's callbacks.
    struct Impl;

private:
    std::unique_ptr<Impl> d;
    int cameraCount_ = 0;
};

// Monotonic milliseconds (the engine's clock for packet times).
int64_t engineNowMs();

}  // namespace calls
