/*
 * Provides a CallMedia for machines without a media engine. Each operation that would set up or
 * open media fails with CallMediaUnavailableError, while every other operation does nothing. Two
 * empty renderers are kept so screens can still attach to them.
 */
#include "services/calls/call_media.h"

#include <stdexcept>

#include "services/calls/call_video_renderer.h"

namespace {

class UnavailableCallMedia final : public CallMedia {
public:
    // The unreachable co_return makes each of these a coroutine. The throw is therefore stored in
    // the task and raised where the task is awaited, not when it is created.
    QCoro::Task<> setUpPeerConnection(quint64, QJsonArray) override {
        throw CallMediaUnavailableError("call media are not available");
        co_return;
    }
    QCoro::Task<QString> openLocalMedia(quint64, QString) override {
        throw CallMediaUnavailableError("call media are not available");
        co_return QString();
    }
    QCoro::Task<QString> createOffer(quint64) override {
        throw CallMediaUnavailableError("call media are not available");
        co_return QString();
    }
    QCoro::Task<QString> createAnswer(quint64) override {
        throw CallMediaUnavailableError("call media are not available");
        co_return QString();
    }
    void setRemoteDescription(quint64, QString, QString) override {}
    void addRemoteCandidate(quint64, QString) override {}
    void setMuted(bool) override {}
    void setCameraOff(bool) override {}
    void switchCamera() override {}
    int cameraCount() const override { return 0; }
    // Both renderers are cleared whatever the generation is.
    void teardown(quint64) override {
        local_.clear();
        remote_.clear();
    }
    CallVideoRenderer* localRenderer() override { return &local_; }
    CallVideoRenderer* remoteRenderer() override { return &remote_; }

private:
    CallVideoRenderer local_;
    CallVideoRenderer remote_;
};

}  // namespace

// The caller owns the returned object.
std::unique_ptr<CallMedia> makeUnavailableCallMedia() {
    return std::make_unique<UnavailableCallMedia>();
}
