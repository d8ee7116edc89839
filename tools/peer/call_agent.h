#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "services/calls/call_state_machine.h"
#include "services/calls/engine/local_addresses.h"

class CallDevices;
namespace calls {
class CallEngine;
}

namespace corvane::peer {

// The peer's side of a call: the client's own signalling rules and media engine, run on one thread
// of this object's so the engine's blocking operations never stall the command loop or GStreamer.
// Events from the core, the engine's callbacks and the commands are all posted to that thread.
class CallAgent {
public:
    // A synchronous call into the core library; gives the reply's JSON text.
    using CoreCall = std::function<std::string(const std::string& method, const std::string& args)>;

    // The devices are made at the first call, so a peer that never calls never starts GStreamer.
    using DeviceFactory = std::function<std::unique_ptr<CallDevices>()>;

    CallAgent(CoreCall core, DeviceFactory devices, calls::LocalAddresses addresses,
              calls::CallTimings timings);
    ~CallAgent();
    CallAgent(const CallAgent&) = delete;
    CallAgent& operator=(const CallAgent&) = delete;

    // Any event of the core's socket; the call events are taken in, the rest ignored. Any thread.
    void onEvent(const std::string& name, const std::string& payload);

    // The commands; each answers once the call's thread has taken it in.
    nlohmann::json place(const std::string& peerId, const std::string& mediaType);
    nlohmann::json answer();
    nlohmann::json reject();
    nlohmann::json hangUp();
    nlohmann::json setAutoAnswer(bool on);
    nlohmann::json setMuted(bool muted);
    nlohmann::json setCameraOff(bool off);
    // The call's state and what the far side has sent so far.
    nlohmann::json stats();
    // Waits until the call is in `state` ("idle", "outgoing", "incoming", "connected"), and, when
    // `minAudioPackets` is given, until that many audio packets arrived; the stats, or a time-out.
    nlohmann::json waitFor(const std::string& state, uint64_t minAudioPackets, int timeoutMs);

private:
    static constexpr std::chrono::milliseconds kPacketRefresh{100};

    struct Timer {
        int64_t dueMs = 0;
        uint64_t generation = 0;
    };

    void post(std::function<void()> task);
    nlohmann::json ask(std::function<nlohmann::json()> task);
    void run();
    void apply(const calls::CallStep& step);
    void applyOne(const calls::CallEffect& e);
    void checkTimersAndSilence();
    // When the next timer is due or the silence would end the call; none while nothing is pending.
    std::optional<int64_t> nextDueMs() const;
    nlohmann::json statsNow() const;
    bool engineFor(uint64_t generation) const;
    void closeEngine();

    void checkRelationship(uint64_t generation, const std::string& peerId);
    void prepareOffer(uint64_t generation, const std::string& mediaType);
    void setUpIncoming(uint64_t generation, const std::string& offer);
    void prepareAnswer(uint64_t generation, const std::string& mediaType);
    void signal(const std::string& type, const std::string& callId, const std::string& peerId,
                const std::string& payload, const std::string& mediaType);
    std::unique_ptr<calls::CallEngine> newEngine(uint64_t generation);

    CoreCall core_;
    DeviceFactory makeDevices_;
    std::unique_ptr<CallDevices> devices_;
    calls::LocalAddresses addresses_;

    // Touched on the call thread only.
    calls::CallStateMachine machine_;
    std::unique_ptr<calls::CallEngine> engine_;
    uint64_t engineGeneration_ = 0;
    std::map<calls::CallTimer, Timer> timers_;
    bool autoAnswer_ = false;
    bool muted_ = false;
    bool cameraOff_ = false;
    std::string lastRefusal_;
    std::string lastFailure_;  // why the last call could not begin, as the machine names it
    int64_t silenceMs_;

    std::mutex mutex_;  // guards the queue and the published snapshot
    std::condition_variable wake_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    nlohmann::json snapshot_;
    int packetWaiters_ = 0;  // commands waiting for a number of packets
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace corvane::peer
