#pragma once

#include <functional>
#include <stdexcept>

#include "services/calls/call_media.h"
#include "services/calls/call_video_renderer.h"

// Media that complete at once and record what they were asked; `hook` runs inside an operation, as
// an event arriving during the wait would.
class FakeCallMedia final : public CallMedia {
public:
    QCoro::Task<> setUpPeerConnection(quint64 gen, QJsonArray servers) override {
        log.append(QStringLiteral("peer:%1").arg(gen));
        current = gen;
        iceServers = servers;
        run("peer");
        co_return;
    }
    QCoro::Task<QString> openLocalMedia(quint64 gen, QString mediaType) override {
        log.append(QStringLiteral("open:%1:%2").arg(gen).arg(mediaType));
        run("open");
        if (microphoneFails) {
            throw NoMicrophoneError("the microphone cannot be opened");
        }
        co_return cameras == 0 ? QStringLiteral("audio") : mediaType;
    }
    QCoro::Task<QString> createOffer(quint64 gen) override {
        log.append(QStringLiteral("offer:%1").arg(gen));
        run("offer");
        co_return QStringLiteral("offer-sdp");
    }
    QCoro::Task<QString> createAnswer(quint64 gen) override {
        log.append(QStringLiteral("answer:%1").arg(gen));
        run("answer");
        co_return QStringLiteral("answer-sdp");
    }
    void setRemoteDescription(quint64 gen, QString type, QString) override {
        log.append(QStringLiteral("remote:%1:%2").arg(gen).arg(type));
    }
    void addRemoteCandidate(quint64 gen, QString c) override {
        log.append(QStringLiteral("candidate:%1:%2").arg(gen).arg(c));
    }
    void setMuted(bool m) override { muted = m; }
    void setCameraOff(bool off) override { cameraOff = off; }
    void switchCamera() override { log.append(QStringLiteral("switch")); }
    int cameraCount() const override { return cameras; }
    void teardown(quint64 gen) override {
        log.append(QStringLiteral("teardown:%1").arg(gen));
        local.clear();
        remote.clear();
    }
    CallVideoRenderer* localRenderer() override { return &local; }
    CallVideoRenderer* remoteRenderer() override { return &remote; }

    QStringList log;
    QJsonArray iceServers;
    quint64 current = 0;  // the generation of the last peer connection made
    int cameras = 1;
    bool microphoneFails = false;
    // The step ("peer", "open", "offer", "answer") that throws `failure`, as the engine's words do.
    QString failAt;
    QString failure;
    // The failure is thrown as media without an engine throw theirs.
    bool unavailable = false;
    bool muted = false;
    bool cameraOff = false;
    std::function<void(const char* step)> hook;
    CallVideoRenderer local;
    CallVideoRenderer remote;

private:
    // The hook, then the failure asked for at this step, thrown as the engine's media throw theirs.
    void run(const char* step) {
        if (hook) {
            hook(step);
        }
        if (failAt == QLatin1String(step)) {
            if (unavailable) {
                throw CallMediaUnavailableError(failure.toStdString());
            }
            throw std::runtime_error(failure.toStdString());
        }
    }
};
