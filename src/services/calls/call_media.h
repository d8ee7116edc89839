#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

class CallVideoRenderer;

// Thrown by openLocalMedia when the microphone cannot be opened (there is none, or it failed as it
// started), so that the screens can say so in the user's words.
class NoMicrophoneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by every operation of media that cannot work on this machine (no engine).
class CallMediaUnavailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The media side of a call as the call service needs it: one peer connection with local media and
// the two renderers. Every operation names the call generation it belongs to, so that what a late
// completion opened can be closed; the signals carry it back. Failures are thrown (std::exception)
// from the awaited operations.
class CallMedia : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CallMedia() override = default;

    // `iceServers`: the default STUN servers or those the relay's configuration gives in their place.
    virtual QCoro::Task<> setUpPeerConnection(quint64 generation, QJsonArray iceServers) = 0;
    // Opens the microphone, and the camera for "video"; the media type actually opened ("audio" when
    // no camera could be opened). Throws NoMicrophoneError when the microphone cannot be opened.
    virtual QCoro::Task<QString> openLocalMedia(quint64 generation, QString mediaType) = 0;
    // Each creates the description, sets it as the local one and gives its SDP text.
    virtual QCoro::Task<QString> createOffer(quint64 generation) = 0;
    virtual QCoro::Task<QString> createAnswer(quint64 generation) = 0;
    // Not awaited; a refusal arrives as connectionLost.
    virtual void setRemoteDescription(quint64 generation, QString type, QString sdp) = 0;
    // A candidate before the peer connection or its remote description is kept until then.
    virtual void addRemoteCandidate(quint64 generation, QString candidateJson) = 0;

    // Also apply to tracks opened later.
    virtual void setMuted(bool muted) = 0;
    virtual void setCameraOff(bool off) = 0;
    virtual void switchCamera() = 0;
    virtual int cameraCount() const = 0;

    // Closes everything `generation` opened (or opens later), at once; the devices are released
    // off the GUI thread.
    virtual void teardown(quint64 generation) = 0;

    virtual CallVideoRenderer* localRenderer() = 0;
    virtual CallVideoRenderer* remoteRenderer() = 0;

signals:
    // {"candidate","sdpMid","sdpMLineIndex"} as JSON text.
    void localCandidate(quint64 generation, QString candidateJson);
    // The first remote media arrived.
    void mediaFlowing(quint64 generation);
    // ICE failed or disconnected, the pipeline failed, or media stopped arriving; `why` in the
    // engine's words.
    void connectionLost(quint64 generation, QString why);
    // The engine refused the far side's description: its offer (`offer`) or its answer.
    void remoteDescriptionRefused(quint64 generation, bool offer);
};

// Media for a client without a working engine (GStreamer plugins missing): every call fails when it
// would open media, and start-up is not affected.
std::unique_ptr<CallMedia> makeUnavailableCallMedia();
