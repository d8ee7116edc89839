#pragma once

#include <functional>
#include <memory>
#include <set>

#include "services/calls/call_media.h"

// Call media built when a call first needs them. Building the real media starts GStreamer (on a new
// home that means scanning every plugin) and asks the system for its cameras and microphones: too
// much to pay before the first window, and nothing a client that never calls should pay at all.
// Until then the wrapper keeps what was asked of it (mute, camera off, generations already closed)
// and hands it on when the media are built; a factory that gives nothing makes every call fail as
// with no engine.
class LazyCallMedia final : public CallMedia {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<CallMedia>()>;
    explicit LazyCallMedia(Factory factory, QObject* parent = nullptr);
    ~LazyCallMedia() override;

    // Whether the real media exist yet.
    bool isBuilt() const { return inner_ != nullptr; }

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
    CallVideoRenderer* localRenderer() override;
    CallVideoRenderer* remoteRenderer() override;

private:
    CallMedia& media() const;

    Factory factory_;
    mutable std::unique_ptr<CallMedia> inner_;
    bool muted_ = false;
    bool cameraOff_ = false;
    std::set<quint64> closed_;
};
