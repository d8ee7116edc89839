#pragma once

#include <memory>
#include <string>

typedef struct _GstElement GstElement;

// What a microphone gives and the call's encoder takes: 16-bit mono at 48 kHz.
inline constexpr const char* kCallAudioFormat = "audio/x-raw,format=S16LE,rate=48000,channels=1";
// The voice is sent in packets of this length, and a microphone hands over one packet's worth at a
// time: its thread then wakes once a packet, not once for every smaller piece the encoder gathers.
inline constexpr int kCallAudioPacketMs = 60;
inline constexpr int kCallAudioPacketSamples = 48000 / 1000 * kCallAudioPacketMs;

// The microphone, cameras and loudspeaker of a call, as GStreamer elements the call's pipeline
// takes in. Plain C++ (no Qt), so corvane-peer uses the same devices. Each create function gives a
// new floating element, or nullptr when the device cannot be opened: the desktop has no permission
// prompt, and a device that fails to open is treated as refused.
class CallDevices {
public:
    virtual ~CallDevices() = default;

    virtual int cameraCount() = 0;
    // A live audio source in kCallAudioFormat, in buffers of one packet; `echoProbe` names the loudspeaker's
    // echo probe, so what the loudspeaker plays is taken out of what the microphone hears.
    virtual GstElement* createMicrophone(const std::string& echoProbe) = 0;
    // A live video source, 0 <= index < cameraCount().
    virtual GstElement* createCamera(int index) = 0;
    // A sink for the far side's voice, with the echo probe of that name in front of it.
    virtual GstElement* createSpeaker(const std::string& echoProbe) = 0;

    // The machine's devices (found by a device monitor), or the test devices when
    // CORVANE_CALL_TEST_DEVICES=1. Nothing when GStreamer cannot start.
    static std::unique_ptr<CallDevices> fromEnvironment();
};

// Devices without hardware: a tone for the microphone, moving test patterns for zero to two cameras
// (each camera its own pattern, so a switch shows), and a loudspeaker that plays into nothing.
class TestCallDevices : public CallDevices {
public:
    explicit TestCallDevices(int cameras = 1, bool microphone = true)
        : cameras_(cameras), microphone_(microphone) {}

    int cameraCount() override { return cameras_; }
    GstElement* createMicrophone(const std::string& echoProbe) override;
    GstElement* createCamera(int index) override;
    GstElement* createSpeaker(const std::string& echoProbe) override;

private:
    int cameras_;
    bool microphone_;
};

// Starts GStreamer once; false when it cannot start (the calls then fail, start-up goes on).
bool ensureGstreamer();
