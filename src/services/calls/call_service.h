#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "common/subscription.h"
#include "services/calls/call_backend.h"
#include "services/calls/call_media.h"
#include "services/calls/call_state_machine.h"

struct GlobalEvent;

// The one call the client holds: its state, the operations of the call screen, the banner and the
// bar, the five call events of the core, the timers and the media. A change notifier: listeners are
// called synchronously, in the order they were added, after every change.
class CallService : public QObject {
    Q_OBJECT
public:
    CallService(CallBackend backend, std::unique_ptr<CallMedia> media, calls::CallTimings timings = {},
                QObject* parent = nullptr);
    ~CallService() override;

    // The application's instance, created at first use with the core; its media are built by the
    // first call that needs them (LazyCallMedia).
    static CallService& instance();
    // Replaces the instance (tests, galleries); the old one is deleted.
    static void setInstance(std::unique_ptr<CallService> service);
    // Builds the default media (installed by the application at start-up).
    static void setDefaultMediaFactory(std::function<std::unique_ptr<CallMedia>()> factory);

    // Subscribes to the call events once; a second call does nothing (else every call got "busy").
    QCoro::Task<> init();

    calls::CallState state() const { return machine_.state(); }
    std::optional<QString> callId() const { return optional(machine_.callId()); }
    std::optional<QString> peerId() const { return optional(machine_.peerId()); }
    std::optional<QString> peerName() const { return peerName_; }
    std::optional<QString> mediaType() const { return optional(machine_.mediaType()); }
    // The name the screens show: the peer's name, else the id, else "Unknown".
    QString shownName() const;
    bool isMuted() const { return isMuted_; }
    bool isSpeakerOn() const { return isSpeakerOn_; }
    bool isCameraOff() const { return isCameraOff_; }
    bool isCallPageOpen() const { return isCallPageOpen_; }
    void setCallPageOpen(bool open) { isCallPageOpen_ = open; }
    bool showIncomingBanner() const { return showIncomingBanner_; }
    // Whole seconds since the call connected (monotonic); nothing before.
    std::optional<qint64> connectedSeconds() const;
    int cameraCount() const { return media_->cameraCount(); }
    CallVideoRenderer* localRenderer() const { return media_->localRenderer(); }
    CallVideoRenderer* remoteRenderer() const { return media_->remoteRenderer(); }

    // Nothing once the offer went out; "busy", "not_friend" or "error" otherwise.
    QCoro::Task<std::optional<QString>> startCall(QString peerId, QString mediaType);
    QCoro::Task<> acceptCall();
    void rejectCall();
    void hangUp();
    void dismissIncomingBanner();
    void minimizeIncomingCall();
    void toggleMute();
    void toggleCamera();
    void toggleSpeaker();
    void switchCamera();

    // Listeners without arguments; the id removes one.
    int addListener(std::function<void()> listener);
    void removeListener(int id);
    void notifyListeners();

    void onGlobalEvent(const GlobalEvent& event);

signals:
    // The relay or the peer refused the placed call: "not_friend" or "busy".
    void callRefused(const QString& reason);
    // The call could not begin (placing it, or answering it): `reason` is one of the calls:: reasons,
    // `detail` the media's or the core's words for calls::kCouldNotStart. The call ends right after.
    void callFailed(const QString& reason, const QString& detail);
    // No camera could be opened for a video call: it goes on as a voice call.
    void fellBackToVoice();

private:
    static std::optional<QString> optional(const std::string& s) {
        return s.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(s));
    }
    // Carries out the effects of one step; asynchronous ones run detached and feed the machine again.
    void apply(const calls::CallStep& step);
    void applyOne(const calls::CallEffect& effect);
    void arm(calls::CallTimer timer, quint64 generation, qint64 delayMs);
    // True once the offer went out (or the call ended meanwhile); false when the media failed.
    QCoro::Task<bool> prepareOffer(quint64 generation, QString mediaType);
    QCoro::Task<> setUpIncoming(quint64 generation, QString offerSdp);
    QCoro::Task<> prepareAnswer(quint64 generation, QString mediaType);
    bool stillCurrent(quint64 generation) const { return machine_.generation() == generation; }

    CallBackend backend_;
    std::unique_ptr<CallMedia> media_;
    calls::CallStateMachine machine_;
    std::optional<QString> peerName_;
    bool isMuted_ = false;
    bool isSpeakerOn_ = false;
    bool isCameraOff_ = false;
    bool isCallPageOpen_ = false;
    bool showIncomingBanner_ = false;
    quint64 acceptWanted_ = 0;  // the generation whose accept waits for its peer connection
    std::map<calls::CallTimer, std::unique_ptr<QTimer>> timers_;
    std::optional<Subscription> subscription_;
    std::map<int, std::function<void()>> listeners_;
    int nextListener_ = 0;
};
