#pragma once

#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <set>

#include "services/calls/call_media.h"
#include "services/calls/call_video_renderer.h"
#include "services/calls/engine/local_addresses.h"
#include "services/calls/ice_servers.h"

class CallDevices;
namespace calls {
class CallEngine;
}

// The call media on the GStreamer engine. The engine's blocking operations run in order on one
// worker thread of this object's own, so the GUI never waits for webrtcbin and a call that ends
// releases its devices off the GUI thread before the next call opens them. What the engine reports
// from GStreamer's threads is posted to the GUI thread with its generation and dropped there when
// that call is over.
class GstCallMedia final : public CallMedia {
    Q_OBJECT
public:
    // `silenceMs`: connected, and no packet for this long, ends the call.
    GstCallMedia(std::shared_ptr<CallDevices> devices, calls::LocalAddresses addresses,
                 int silenceMs = 10'000, QObject* parent = nullptr);
    ~GstCallMedia() override;

    // The default media of the application: the environment's devices and addresses; nothing when
    // GStreamer cannot start (the calls then fail, start-up goes on).
    static std::unique_ptr<CallMedia> fromEnvironment();

    QCoro::Task<> setUpPeerConnection(quint64 generation, QJsonArray iceServers) override;
    QCoro::Task<QString> openLocalMedia(quint64 generation, QString mediaType) override;
    QCoro::Task<QString> createOffer(quint64 generation) override;
    QCoro::Task<QString> createAnswer(quint64 generation) override;
    void setRemoteDescription(quint64 generation, QString type, QString sdp) override;
    void addRemoteCandidate(quint64 generation, QString candidateJson) override;
    void setMuted(bool muted) override;
    void setCameraOff(bool off) override;
    void switchCamera() override;
    int cameraCount() const override;
    void teardown(quint64 generation) override;
    CallVideoRenderer* localRenderer() override { return &local_; }
    CallVideoRenderer* remoteRenderer() override { return &remote_; }

    // The running call's engine (tests and benchmarks read its counters); nothing between calls.
    std::shared_ptr<calls::CallEngine> engine() const { return engine_; }
    // Waits (bounded) until the worker has finished everything queued, devices released included.
    bool waitForIdle(int timeoutMs);

    struct Poster;

private:
    std::shared_ptr<calls::CallEngine> current(quint64 generation) const;
    void checkSilence();

    std::shared_ptr<CallDevices> devices_;
    calls::LocalAddresses addresses_;
    int silenceMs_;
    QThreadPool worker_;
    std::shared_ptr<Poster> poster_;
    std::shared_ptr<calls::CallEngine> engine_;
    // The ICE servers of the running call, in the order its engine took them.
    QJsonArray servers_;
    StunFallback stun_;
    quint64 generation_ = 0;
    std::set<quint64> closed_;
    bool muted_ = false;
    bool cameraOff_ = false;
    QTimer silence_;
    CallVideoRenderer local_;
    CallVideoRenderer remote_;
};
