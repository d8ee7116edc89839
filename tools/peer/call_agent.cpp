/*
 * Runs one side of a call with no screen, driven by commands and by call events given as JSON. All
 * call work runs on one private thread. post queues a task, ask queues one and waits up to 30 s
 * for its answer, and run sleeps until a task, a timer or the silence deadline, then checks
 * timers. The state machine decides each step and returns effects, which apply carries out; media
 * set-up is posted back to the queue and tied to the call generation that asked for it. After each
 * step a stats snapshot is published under the mutex, so waitFor can block on a state or packet
 * count from another thread.
 */
#include "call_agent.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <random>

#include "platform/call_devices.h"
#include "services/calls/engine/call_engine.h"

namespace corvane::peer {

using calls::CallEffect;
using calls::CallState;
using nlohmann::json;

namespace {

// A missing key or a non-string value reads as empty, so a malformed event field never throws
// here.
std::string textOf(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A version-7 UUID: the time in milliseconds, then random bits, in lower-case hex.
std::string newCallId() {
    // Seeded once and shared by every call of this function.
    static std::mt19937_64 random{std::random_device{}()};
    const auto now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
    uint8_t b[16];
    // Bytes 0 to 5 hold the low 48 bits of the time, most significant first: byte 0 shifts by 40,
    // byte 5 by 0.
    for (int i = 0; i < 6; ++i) {
        b[i] = static_cast<uint8_t>(now >> (40 - 8 * i));
    }
    const uint64_t r1 = random();
    const uint64_t r2 = random();
    // Bytes 6 to 10 come from r1 and 11 to 15 from r2, each taking byte i % 8 of its number; byte
    // 11 takes bits 24 to 31 of r2.
    for (int i = 6; i < 16; ++i) {
        b[i] = static_cast<uint8_t>((i < 11 ? r1 : r2) >> (8 * (i % 8)));
    }
    // Sets the version nibble of byte 6 to 7 and the top two bits of byte 8 to the variant 10.
    b[6] = static_cast<uint8_t>(0x70 | (b[6] & 0x0f));
    b[8] = static_cast<uint8_t>(0x80 | (b[8] & 0x3f));
    // 32 hex digits and 4 hyphens make 36 characters, plus the terminating null.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return out;
}

calls::CallFailure failureOf(const std::exception& e) {
    // Only NoMicrophone maps to kNoMicrophone; any other error becomes kCouldNotStart, keeping its
    // message.
    const bool noMicrophone = dynamic_cast<const calls::NoMicrophone*>(&e) != nullptr;
    return {noMicrophone ? calls::kNoMicrophone : calls::kCouldNotStart, e.what()};
}

// "idle", "outgoing", ...: the state's name without its type.
std::string stateWord(CallState s) {
    const std::string name = calls::callStateName(s);
    // Drops everything up to the first '.', so "Type.idle" gives "idle"; with no dot, npos + 1 is
    // 0 and the name stays whole.
    return name.substr(name.find('.') + 1);
}

}  // namespace

CallAgent::CallAgent(CoreCall core, DeviceFactory devices, calls::LocalAddresses addresses,
                     calls::CallTimings timings)
    : core_(std::move(core)),
      makeDevices_(std::move(devices)),
      addresses_(std::move(addresses)),
      machine_(timings),
      silenceMs_(timings.mediaSilenceMs) {
    // A snapshot exists before the thread starts, so waitFor always has a state to compare.
    snapshot_ = statsNow();
    // Started last, once every member the thread reads is initialised.
    thread_ = std::thread([this] { run(); });
}

CallAgent::~CallAgent() {
    // A call still up is ended with a word to the far side, as a person closing the app would.
    ask([this] {
        apply(machine_.hangUp(calls::engineNowMs()));
        closeEngine();
        return json();
    });
    {
        std::lock_guard lock(mutex_);
        // Set only after the final task has answered; from here post drops new tasks, and run
        // exits once the queue is empty.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void CallAgent::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // After shutdown, tasks are dropped without a word, including steps posted by engine
        // callbacks.
        if (stopping_) {
            return;
        }
        queue_.push_back(std::move(task));
    }
    wake_.notify_all();
}

json CallAgent::ask(std::function<json()> task) {
    // Held in a shared_ptr because std::function needs a copyable callable and a promise cannot be
    // copied.
    auto promise = std::make_shared<std::promise<json>>();
    auto future = promise->get_future();
    post([this, promise, task = std::move(task)] {
        json out;
        try {
            out = task();
        } catch (const std::exception& e) {
            // An exception becomes an {"error": message} answer instead of leaving the promise
            // unset.
            out = json{{"error", e.what()}};
        }
        // Published before the answer, so a wait that follows never sees the state before it.
        const json now = statsNow();
        {
            std::lock_guard lock(mutex_);
            snapshot_ = now;
        }
        promise->set_value(std::move(out));
    });
    // A task that is dropped, or that waits behind 30 s of work, yields an error object; the
    // shared promise still absorbs any late answer.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        return json{{"error", "the call thread did not answer"}};
    }
    return future.get();
}

void CallAgent::run() {
    for (;;) {
        std::function<void()> task;
        // Computed before locking; timers_ and engine_ change only inside tasks run on this
        // thread.
        const std::optional<int64_t> due = nextDueMs();
        {
            std::unique_lock lock(mutex_);
            // Asleep until the next timer or the silence deadline, or until something is posted: a
            // call's media must not wake this thread ten times a second. Only a command waiting for
            // packets wants the counters fresh, and only it gets a steady refresh.
            const auto ready = [&] { return stopping_ || !queue_.empty(); };
            if (packetWaiters_ > 0) {
                // While any waiter counts packets, the thread wakes at least every kPacketRefresh
                // so the published counters keep moving.
                wake_.wait_for(lock, kPacketRefresh, ready);
            } else if (due) {
                // Clamped at 0, so an overdue deadline wakes at once instead of giving a negative
                // wait.
                wake_.wait_for(lock,
                               std::chrono::milliseconds(std::max<int64_t>(0, *due - calls::engineNowMs())),
                               ready);
            } else {
                wake_.wait(lock, ready);
            }
            // Queued tasks still run after stopping_ is set; the loop only ends on an empty queue.
            if (stopping_ && queue_.empty()) {
                break;
            }
            if (!queue_.empty()) {
                task = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        try {
            if (task) {
                task();
            }
            // Runs after every wake, with or without a task, so due timers fire even when nothing
            // was posted.
            checkTimersAndSilence();
        } catch (const std::exception& e) {
            // A failing step is logged and the loop goes on; the snapshot is still published
            // below.
            std::fprintf(stderr, "corvane-peer: a call step failed: %s\n", e.what());
        }
        const json now = statsNow();
        {
            std::lock_guard lock(mutex_);
            snapshot_ = now;
        }
        // Lets waitFor callers recheck their condition against the new snapshot.
        changed_.notify_all();
    }
    engine_.reset();  // on this thread: it blocks until the pipeline stopped
}

void CallAgent::checkTimersAndSilence() {
    const int64_t now = calls::engineNowMs();
    for (auto it = timers_.begin(); it != timers_.end();) {
        // The entry is erased before its step is applied, so a re-arm of the same timer inside
        // that step is kept.
        if (it->second.dueMs <= now) {
            const auto timer = it->first;
            const auto gen = it->second.generation;
            it = timers_.erase(it);
            apply(machine_.timerFired(gen, timer, now));
        } else {
            ++it;
        }
    }
    if (machine_.state() == CallState::connected && engine_) {
        const auto last = engine_->stats().lastPacketMs;
        // A lastPacketMs of 0 means no packet yet, so silence is only judged after the first
        // packet. With silence 5000 and last 10000, 15001 fails the media and 15000 does not.
        if (last > 0 && now - last > silenceMs_) {
            apply(machine_.mediaFailed(machine_.generation(), now));
        }
    }
}

std::optional<int64_t> CallAgent::nextDueMs() const {
    std::optional<int64_t> due;
    for (const auto& [timer, t] : timers_) {
        due = due ? std::min(*due, t.dueMs) : t.dueMs;
    }
    if (machine_.state() == CallState::connected && engine_) {
        // Checked once the silence would be longer than allowed; a packet since moves it on.
        if (const auto last = engine_->stats().lastPacketMs; last > 0) {
            // The +1 matches the strict "now - last > silenceMs_" test: last 10000 and silence
            // 5000 give a wake at 15001.
            const int64_t silent = last + silenceMs_ + 1;
            due = due ? std::min(*due, silent) : silent;
        }
    }
    return due;
}

void CallAgent::onEvent(const std::string& name, const std::string& payload) {
    // rfind at position 0 is a prefix test: only names starting with "call" go on.
    if (name.rfind("call", 0) != 0) {
        return;
    }
    // Parsed without exceptions; a bad payload gives a discarded value, which is not an object and
    // is dropped.
    const auto j = json::parse(payload, nullptr, false);
    if (!j.is_object()) {
        return;
    }
    // The machine is only touched on the call thread, so the event is queued with its own copy of
    // the parsed object.
    post([this, name, j] {
        const auto id = textOf(j, "call_id");
        const int64_t now = calls::engineNowMs();
        if (name == "callIncoming") {
            apply(
                machine_.incoming(id, textOf(j, "caller_id"), textOf(j, "media_type"), textOf(j, "payload")));
        } else if (name == "callAccepted") {
            apply(machine_.accepted(id, textOf(j, "payload"), now));
        } else if (name == "callRejected") {
            apply(machine_.rejected(id, textOf(j, "reason")));
        } else if (name == "callHangup") {
            apply(machine_.hungUp(id));
        } else if (name == "callICE") {
            apply(machine_.remoteIce(id, textOf(j, "payload")));
        }
    });
}

void CallAgent::apply(const calls::CallStep& step) {
    for (const auto& e : step.effects) {
        applyOne(e);
    }
}

bool CallAgent::engineFor(uint64_t generation) const {
    // Effects carry the generation that asked for them; one from an older call, or with no engine
    // open, finds no match and is skipped.
    return engine_ && engineGeneration_ == generation;
}

void CallAgent::closeEngine() {
    engine_.reset();
    // Zero together with a null engine_ marks that no engine is open.
    engineGeneration_ = 0;
}

void CallAgent::applyOne(const CallEffect& e) {
    // The media work is posted, not run inside the step: the rest of this step's effects (timers,
    // the signal of a state change) come first, as they do in the client.
    switch (e.kind) {
        case CallEffect::checkRelationship:
            post([this, gen = e.generation, peer = e.peerId] { checkRelationship(gen, peer); });
            break;
        case CallEffect::prepareOffer:
            post([this, gen = e.generation, media = e.mediaType] { prepareOffer(gen, media); });
            break;
        case CallEffect::setUpIncomingPeer:
            post([this, gen = e.generation, offer = e.payload] { setUpIncoming(gen, offer); });
            break;
        case CallEffect::prepareAnswer:
            post([this, gen = e.generation, media = e.mediaType] { prepareAnswer(gen, media); });
            break;
        case CallEffect::setRemoteAnswer:
            // A refused answer fails the media at once; one for another generation is ignored.
            if (engineFor(e.generation) && !engine_->setRemoteDescription("answer", e.payload)) {
                apply(machine_.mediaFailed(e.generation, calls::engineNowMs(),
                                           "the far side's answer was refused"));
            }
            break;
        case CallEffect::addRemoteCandidate:
            if (engineFor(e.generation)) {
                engine_->addRemoteCandidate(e.payload);
            }
            break;
        case CallEffect::discardMedia:
        case CallEffect::teardownMedia:
            if (engineFor(e.generation)) {
                closeEngine();
            }
            break;
        case CallEffect::sendSignal:
            // The media type defaults to "audio" when the effect leaves it empty.
            signal(e.type, e.callId, e.peerId, e.payload, e.mediaType.empty() ? "audio" : e.mediaType);
            break;
        case CallEffect::sendBusy:
            signal("busy", e.callId, e.peerId, "", "");
            break;
        case CallEffect::logCall:
            core_("call.systemMessage", json{{"chat_id", e.peerId},
                                             {"type", e.type},
                                             {"media_type", e.mediaType},
                                             {"duration", e.type == "ended" ? e.durationSeconds : 0}}
                                            .dump());
            break;
        case CallEffect::logBusy:
            core_("call.systemMessage",
                  json{{"chat_id", e.peerId}, {"type", "busy"}, {"media_type", e.mediaType}}.dump());
            break;
        case CallEffect::armTimer:
            // One deadline per timer kind: arming the same kind again replaces its due time and
            // generation.
            timers_[e.timer] = Timer{calls::engineNowMs() + e.delayMs, e.generation};
            break;
        case CallEffect::cancelTimers:
            timers_.clear();
            break;
        case CallEffect::resetFlags:
            muted_ = cameraOff_ = false;
            break;
        case CallEffect::refused:
            lastRefusal_ = e.type;
            break;
        case CallEffect::failed:
            lastFailure_ = e.type;
            break;
        case CallEffect::notify:
        case CallEffect::resolvePeerName:
        case CallEffect::playAlert:
        case CallEffect::showBanner:
            break;  // nobody looks at this side's screen
    }
}

void CallAgent::signal(const std::string& type, const std::string& callId, const std::string& peerId,
                       const std::string& payload, const std::string& mediaType) {
    core_("call.signal", json{{"type", type},
                              {"call_id", callId},
                              {"caller_id", ""},
                              {"callee_id", peerId},
                              {"payload", payload},
                              {"media_type", mediaType}}
                             .dump());
}

std::unique_ptr<calls::CallEngine> CallAgent::newEngine(uint64_t gen) {
    // The device factory is used once, on first need, and then dropped, so a failed attempt is not
    // tried again.
    if (!devices_ && makeDevices_) {
        devices_ = makeDevices_();
        makeDevices_ = nullptr;
    }
    if (!devices_) {
        throw std::runtime_error("GStreamer cannot start");
    }
    calls::CallEngine::Callbacks cb;
    // No callback touches the machine directly: each posts a step tagged with this engine's
    // generation, and the machine judges it against the current call.
    cb.localCandidate = [this, gen](const std::string& c) {
        post([this, gen, c] { apply(machine_.localCandidate(gen, c)); });
    };
    cb.mediaFlowing = [this, gen] { post([this, gen] { apply(machine_.mediaFlowing(gen)); }); };
    cb.failed = [this, gen](const std::string& why) {
        post([this, gen, why] { apply(machine_.mediaFailed(gen, calls::engineNowMs(), why)); });
    };
    // No relay configuration is read here: the peer is for this machine, where no server is needed.
    auto engine = std::make_unique<calls::CallEngine>(*devices_, std::vector<calls::IceServer>{}, addresses_,
                                                      std::move(cb));
    engine->start();
    // A new engine takes the mute and camera flags set before it existed.
    engine->setMuted(muted_);
    engine->setCameraOff(cameraOff_);
    return engine;
}

void CallAgent::checkRelationship(uint64_t gen, const std::string& peerId) {
    // The default is code -1, no data and readable; it stands when the reply is not an object with
    // a code.
    calls::RelationshipReply reply{-1, std::nullopt, true};
    const auto j = json::parse(core_("storage.getRelationshipStatus", peerId), nullptr, false);
    if (j.is_object() && j.contains("code")) {
        // A non-integer code makes the reply unreadable with code 0; integer data is kept, null or
        // missing data stays empty, and any other data marks it unreadable.
        if (!j["code"].is_number_integer()) {
            reply = {0, std::nullopt, false};
        } else {
            reply.code = j["code"].get<int64_t>();
            if (j.contains("data") && j["data"].is_number_integer()) {
                reply.data = j["data"].get<int64_t>();
            } else if (j.contains("data") && !j["data"].is_null()) {
                reply.readable = false;
            }
        }
    }
    apply(machine_.relationshipReplied(gen, reply));
}

void CallAgent::prepareOffer(uint64_t gen, const std::string& mediaType) {
    try {
        // A stale generation, or a call already back to idle, means the offer is no longer wanted.
        if (machine_.generation() != gen || machine_.state() == CallState::idle) {
            return;
        }
        // Any engine left from before is closed before the new one takes its place.
        closeEngine();
        engine_ = newEngine(gen);
        engineGeneration_ = gen;
        // openLocalMedia reports what it could open; a result other than what was asked is passed
        // on as a fall back to audio before the offer.
        if (engine_->openLocalMedia(mediaType) != mediaType) {
            apply(machine_.fellBackToAudio(gen));
        }
        apply(machine_.offerReady(gen, engine_->createOffer()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane-peer: placing the call failed: %s\n", e.what());
        apply(machine_.offerFailed(gen, failureOf(e)));
    }
}

void CallAgent::setUpIncoming(uint64_t gen, const std::string& offer) {
    try {
        // The engine is built before the machine is asked. If the call ended meanwhile, the engine
        // is destroyed with this scope and engine_ stays as it was.
        auto engine = newEngine(gen);
        const auto step = machine_.peerReady(gen);
        if (!step.effects.empty()) {
            return;  // the call ended meanwhile: what was opened closes here
        }
        closeEngine();
        engine_ = std::move(engine);
        engineGeneration_ = gen;
        engine_->setRemoteDescription("offer", offer);
        // With auto-answer on, an incoming call is accepted as soon as its engine holds the offer.
        if (autoAnswer_) {
            apply(machine_.accept());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane-peer: the peer connection could not be made: %s\n", e.what());
        apply(machine_.peerFailed(gen, failureOf(e)));
    }
}

void CallAgent::prepareAnswer(uint64_t gen, const std::string& mediaType) {
    try {
        // Answering needs the engine that setUpIncoming opened for this same generation.
        if (!engineFor(gen)) {
            apply(machine_.answerFailed(gen, {calls::kCouldNotStart, "the peer connection is gone"}));
            return;
        }
        if (engine_->openLocalMedia(mediaType) != mediaType) {
            apply(machine_.fellBackToAudio(gen));
        }
        apply(machine_.answerReady(gen, engine_->createAnswer(), calls::engineNowMs()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane-peer: answering failed: %s\n", e.what());
        apply(machine_.answerFailed(gen, failureOf(e)));
    }
}

json CallAgent::statsNow() const {
    json out{{"state", stateWord(machine_.state())},
             {"call_id", machine_.callId()},
             {"peer_id", machine_.peerId()},
             {"media_type", machine_.mediaType()},
             {"muted", muted_},
             {"camera_off", cameraOff_},
             {"refused", lastRefusal_},
             {"failed", lastFailure_}};
    // With no engine open, every counter reads from a default-constructed stats value.
    const auto s = engine_ ? engine_->stats() : calls::CallEngineStats{};
    out["audio_packets"] = s.audioPackets;
    out["video_packets"] = s.videoPackets;
    out["remote_frames"] = s.remoteFrames;
    out["non_uniform_frames"] = s.nonUniformRemoteFrames;
    out["audio_level"] = s.remoteAudioLevel;
    out["local_candidates"] = s.localCandidates;
    return out;
}

json CallAgent::place(const std::string& peerId, const std::string& mediaType) {
    return ask([this, peerId, mediaType] {
        // Refusal and failure of the last call are cleared, so the snapshot shows only this
        // attempt.
        lastRefusal_.clear();
        lastFailure_.clear();
        const auto step = machine_.start(peerId, mediaType, newCallId());
        apply(step);
        json out = statsNow();
        // The result is null when the start step gives none.
        out["result"] = step.result ? json(*step.result) : json();
        return out;
    });
}

json CallAgent::answer() {
    return ask([this] {
        apply(machine_.accept());
        return statsNow();
    });
}

json CallAgent::reject() {
    return ask([this] {
        apply(machine_.reject());
        return statsNow();
    });
}

json CallAgent::hangUp() {
    return ask([this] {
        apply(machine_.hangUp(calls::engineNowMs()));
        return statsNow();
    });
}

json CallAgent::setAutoAnswer(bool on) {
    return ask([this, on] {
        autoAnswer_ = on;
        // Turning auto-answer on while an incoming call already has its engine accepts the call
        // now; setUpIncoming covers calls whose engine comes later.
        if (on && machine_.state() == CallState::incoming && engine_) {
            apply(machine_.accept());
        }
        return statsNow();
    });
}

json CallAgent::setMuted(bool muted) {
    return ask([this, muted] {
        muted_ = muted;
        if (engine_) {
            engine_->setMuted(muted);
        }
        return statsNow();
    });
}

json CallAgent::setCameraOff(bool off) {
    return ask([this, off] {
        cameraOff_ = off;
        if (engine_) {
            engine_->setCameraOff(off);
        }
        return statsNow();
    });
}

json CallAgent::stats() {
    return ask([this] { return statsNow(); });
}

json CallAgent::waitFor(const std::string& state, uint64_t minAudioPackets, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // Every change of state is published as it happens; the packet counters only when refreshed.
    const bool packets = minAudioPackets > 0;
    // The first packet waiter queues an empty task to wake run, which then sleeps in
    // kPacketRefresh steps while packetWaiters_ stays above 0.
    if (packets && packetWaiters_++ == 0 && !stopping_) {
        queue_.push_back([] {});  // wakes the call's thread into its refreshing pace
        wake_.notify_all();
    }
    // Both conditions are checked on the same published snapshot: waiting for "connected" with 50
    // packets returns when one snapshot shows that state and at least 50.
    const bool reached = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return snapshot_.value("state", "") == state &&
               snapshot_.value("audio_packets", uint64_t{0}) >= minAudioPackets;
    });
    if (packets) {
        --packetWaiters_;
    }
    if (!reached) {
        // On timeout the caller still gets the last snapshot, with "error" set to "timeout".
        json out = snapshot_;
        out["error"] = "timeout";
        return out;
    }
    return snapshot_;
}

}  // namespace corvane::peer
