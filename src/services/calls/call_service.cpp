/*
 * Runs the one call the client holds by feeding a state machine and carrying out the effects that
 * each of its steps returns. User operations, core call events from the global event subscription,
 * media signals and single-shot timers each become one machine call, and apply runs the resulting
 * CallStep. Asynchronous work (the relationship check, ICE servers, peer connection, offer and
 * answer) runs as coroutines that keep the machine's generation from before each wait and report
 * back under it, so the machine can set aside the results of a call that has already ended. A
 * process-wide instance sits in a function-local slot and is built on first use with LazyCallMedia
 * around the factory installed at start-up.
 */
#include "services/calls/call_service.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <exception>

#include "common/event_bus.h"
#include "common/global_event.h"
#include "services/calls/ice_servers.h"
#include "services/calls/lazy_call_media.h"
#include "services/detached.h"

Q_LOGGING_CATEGORY(lcCalls, "corvane.calls")

using calls::CallEffect;
using calls::CallState;
using calls::CallStep;
using calls::CallTimer;

namespace {

// A function-local static is created on first use, whatever the static initialization order is.
// Assigning through setInstance destroys whichever service the slot held before.
std::unique_ptr<CallService>& instanceSlot() {
    static std::unique_ptr<CallService> slot;
    return slot;
}

// Stays empty until setDefaultMediaFactory fills it. instance() passes its current value to
// LazyCallMedia only when it first builds the service, so a factory installed later does not reach
// a service that already exists.
std::function<std::unique_ptr<CallMedia>()>& mediaFactory() {
    static std::function<std::unique_ptr<CallMedia>()> factory;
    return factory;
}

// Gives an empty string when the key is missing or holds a non-string value. The machine's
// incoming() ignores an event whose call or caller id comes back empty this way.
std::string text(const QJsonObject& map, const char* key) {
    const auto v = map.value(QLatin1String(key));
    return v.isString() ? v.toString().toStdString() : std::string();
}

// What a failed media operation says to the machine.
calls::CallFailure failureOf(const std::exception& e) {
    // Matches the more specific media errors by dynamic type. Any other exception becomes
    // kCouldNotStart, and what() is kept as the detail in every case.
    if (dynamic_cast<const NoMicrophoneError*>(&e) != nullptr) {
        return {calls::kNoMicrophone, e.what()};
    }
    if (dynamic_cast<const CallMediaUnavailableError*>(&e) != nullptr) {
        return {calls::kMediaUnavailable, e.what()};
    }
    return {calls::kCouldNotStart, e.what()};
}

}  // namespace

// Each media signal carries the generation the media was set up under and is passed to the machine
// unchanged, so a report from a call that has ended is discarded there. Times come from
// backend_.nowMs() so that connection timestamps and durations use one clock.
CallService::CallService(CallBackend backend, std::unique_ptr<CallMedia> media, calls::CallTimings timings,
                         QObject* parent)
    : QObject(parent), backend_(std::move(backend)), media_(std::move(media)), machine_(timings) {
    // Ownership stays with the unique_ptr alone, so any QObject parent is cleared.
    media_->setParent(nullptr);
    connect(media_.get(), &CallMedia::localCandidate, this, [this](quint64 gen, const QString& candidate) {
        apply(machine_.localCandidate(gen, candidate.toStdString()));
    });
    connect(media_.get(), &CallMedia::mediaFlowing, this,
            [this](quint64 gen) { apply(machine_.mediaFlowing(gen)); });
    connect(media_.get(), &CallMedia::connectionLost, this, [this](quint64 gen, const QString& why) {
        apply(machine_.mediaFailed(gen, backend_.nowMs(), why.toStdString()));
    });
    // The offer flag chooses only the reason. Either refusal ends the call like any other media
    // failure, with an empty detail.
    connect(media_.get(), &CallMedia::remoteDescriptionRefused, this, [this](quint64 gen, bool offer) {
        const char* reason = offer ? calls::kRemoteOfferRefused : calls::kRemoteAnswerRefused;
        apply(machine_.mediaFailed(gen, backend_.nowMs(), calls::CallFailure{reason, {}}));
    });
}

// The subscription and timers go first, so no event or timeout can feed the machine while the
// current generation's media is torn down.
CallService::~CallService() {
    subscription_.reset();
    timers_.clear();
    media_->teardown(machine_.generation());
}

CallService& CallService::instance() {
    auto& slot = instanceSlot();
    if (!slot) {
        // The screens ask for the service at start-up; its media are built by the first call.
        slot = std::make_unique<CallService>(CallBackend::fromCore(),
                                             std::make_unique<LazyCallMedia>(mediaFactory()));
    }
    return *slot;
}

void CallService::setInstance(std::unique_ptr<CallService> service) {
    instanceSlot() = std::move(service);
}

void CallService::setDefaultMediaFactory(std::function<std::unique_ptr<CallMedia>()> factory) {
    mediaFactory() = std::move(factory);
}

// A QPointer guards the callback, so an event that arrives after this service was deleted (for
// example, replaced through setInstance) is dropped. The coroutine finishes without suspending.
QCoro::Task<> CallService::init() {
    if (!subscription_) {
        QPointer<CallService> self(this);
        subscription_ = listenGlobalEvents([self](const GlobalEvent& e) {
            if (self) {
                self->onGlobalEvent(e);
            }
        });
    }
    co_return;
}

QString CallService::shownName() const {
    if (peerName_ && !peerName_->isEmpty()) {
        return *peerName_;
    }
    if (const auto id = peerId()) {
        return *id;
    }
    return QStringLiteral("Unknown");
}

// Integer division truncates: connected at 10,000 ms and now at 12,999 ms gives 2 seconds.
std::optional<qint64> CallService::connectedSeconds() const {
    const auto at = machine_.connectedAtMs();
    if (!at) {
        return std::nullopt;
    }
    return (backend_.nowMs() - *at) / 1000;
}

// Ids start at 1 and only grow, so a removed id is never handed out again. The map is ordered by
// id, which makes its iteration order the order of adding.
int CallService::addListener(std::function<void()> listener) {
    listeners_[++nextListener_] = std::move(listener);
    return nextListener_;
}

void CallService::removeListener(int id) {
    listeners_.erase(id);
}

void CallService::notifyListeners() {
    // A listener may remove itself (a page closing): walk a copy of the ids.
    std::vector<int> ids;
    for (const auto& [id, _] : listeners_) {
        ids.push_back(id);
    }
    for (const int id : ids) {
        const auto it = listeners_.find(id);
        if (it != listeners_.end()) {
            // The function is copied before it is called, so a listener that removes itself does
            // not destroy the object that is running.
            auto listener = it->second;
            listener();
        }
    }
}

// start either refuses at once with busy or moves to outgoing. The relationship reply then either
// ends the call with a result or asks for an offer, which is prepared and awaited here. A null
// result means the offer was handed to the backend or the call ended during the wait.
QCoro::Task<std::optional<QString>> CallService::startCall(QString peerId, QString mediaType) {
    QPointer<CallService> self(this);
    auto step =
        machine_.start(peerId.toStdString(), mediaType.toStdString(), backend_.newCallId().toStdString());
    apply(step);
    if (step.result) {
        co_return QString::fromStdString(*step.result);
    }
    // The generation this call was placed under, read after start's step. Every later report for
    // this call is made under it.
    const quint64 gen = machine_.generation();
    // A thrown check (a time-out or any other failure) falls back to this same reply value, which
    // the machine then judges like any other reply.
    calls::RelationshipReply reply{-1, std::nullopt, true};
    try {
        reply = co_await backend_.relationship(peerId);
    } catch (const std::exception&) {
        reply = {-1, std::nullopt, true};  // a time-out or any failure of the check
    }
    // The service may have been deleted during the wait. The QPointer catches that before machine_
    // is touched.
    if (!self) {
        co_return QStringLiteral("error");
    }
    step = machine_.relationshipReplied(gen, reply);
    apply(step);
    if (step.result) {
        co_return QString::fromStdString(*step.result);
    }
    // apply skipped prepareOffer because the operation that asked for it awaits it itself, and
    // that happens here.
    for (const auto& e : step.effects) {
        if (e.kind == CallEffect::prepareOffer) {
            const bool sent = co_await prepareOffer(gen, QString::fromStdString(e.mediaType));
            if (!sent) {
                co_return QStringLiteral("error");
            }
        }
    }
    co_return std::nullopt;
}

// gone() runs after every wait. A deleted service just stops. A newer generation means the call
// ended meanwhile, so whatever gen opened is closed. Both cases return true, so startCall does not
// report an error for a call that is already over.
QCoro::Task<bool> CallService::prepareOffer(quint64 gen, QString mediaType) {
    QPointer<CallService> self(this);
    // After each wait: a call that ended meanwhile closes what this one opened.
    const auto gone = [&] {
        if (!self) {
            return true;
        }
        if (!stillCurrent(gen)) {
            media_->teardown(gen);
            return true;
        }
        return false;
    };
    try {
        const QJsonArray servers = co_await backend_.iceServers();
        if (gone()) {
            co_return true;
        }
        co_await media_->setUpPeerConnection(gen, servers);
        if (gone()) {
            co_return true;
        }
        const QString opened = co_await media_->openLocalMedia(gen, mediaType);
        if (gone()) {
            co_return true;
        }
        // openLocalMedia returns the type it actually opened. If a video request got only audio,
        // the machine switches to audio before the offer is created, so the offer signal and the
        // started log both say audio.
        if (opened != mediaType) {
            apply(machine_.fellBackToAudio(gen));
            emit fellBackToVoice();
        }
        const QString sdp = co_await media_->createOffer(gen);
        if (gone()) {
            co_return true;
        }
        apply(machine_.offerReady(gen, sdp.toStdString()));
        co_return true;
    } catch (const std::exception& e) {
        qCDebug(lcCalls) << "placing the call failed:" << e.what();
        if (self) {
            // For the current generation, offerFailed ends the call with a failed effect. For a
            // stale one it only discards media.
            apply(machine_.offerFailed(gen, failureOf(e)));
        }
    }
    co_return false;
}

// Runs detached after an incoming offer. peerReady returns no effects while gen is current, and
// only then is the remote offer applied. A stale gen yields discardMedia instead. An accept tapped
// before this point was recorded in acceptWanted_ and is replayed here.
QCoro::Task<> CallService::setUpIncoming(quint64 gen, QString offerSdp) {
    QPointer<CallService> self(this);
    bool acceptNow = false;
    try {
        const QJsonArray servers = co_await backend_.iceServers();
        if (!self) {
            co_return;
        }
        co_await media_->setUpPeerConnection(gen, servers);
        if (!self) {
            co_return;
        }
        const auto step = machine_.peerReady(gen);
        apply(step);  // a late connection is closed
        if (step.effects.empty()) {
            media_->setRemoteDescription(gen, QStringLiteral("offer"), offerSdp);
            if (acceptWanted_ == gen) {
                acceptWanted_ = 0;
                co_await acceptCall();  // tapped while the connection was still being made
            }
        }
    } catch (const std::exception& e) {
        // The call rings on: an accept tells why it cannot be taken and declines it.
        qCDebug(lcCalls) << "the peer connection could not be made:" << e.what();
        if (!self) {
            co_return;
        }
        apply(machine_.peerFailed(gen, failureOf(e)));
        // co_await may not appear inside a handler, so acceptNow carries the pending accept out of
        // the catch block.
        if (acceptWanted_ == gen) {
            acceptWanted_ = 0;
            acceptNow = true;  // tapped while the connection was still being made
        }
    }
    if (acceptNow && self) {
        co_await acceptCall();
    }
}

// With a stored peer failure, accept() returns a failed effect and a decline. If the peer
// connection is still being built, it returns nothing, and the generation is remembered so that
// setUpIncoming can replay the accept.
QCoro::Task<> CallService::acceptCall() {
    auto step = machine_.accept();
    // The extra conditions rule out the other reasons accept() returns nothing (not ringing, an
    // answer already in progress), which leaves only a peer connection that is not ready yet.
    if (step.effects.empty() && state() == CallState::incoming && !machine_.acceptInFlight()) {
        acceptWanted_ = machine_.generation();  // the peer connection is not ready yet: accept once it is
    }
    apply(step);
    for (const auto& e : step.effects) {
        if (e.kind == CallEffect::prepareAnswer) {
            co_await prepareAnswer(e.generation, QString::fromStdString(e.mediaType));
        }
    }
}

// Builds the answer on the peer connection that setUpIncoming made. answerReady sends it and
// connects the call; answerFailed declines a call that is still ringing.
QCoro::Task<> CallService::prepareAnswer(quint64 gen, QString mediaType) {
    QPointer<CallService> self(this);
    try {
        const QString opened = co_await media_->openLocalMedia(gen, mediaType);
        if (!self) {
            co_return;
        }
        if (opened != mediaType) {
            apply(machine_.fellBackToAudio(gen));
            emit fellBackToVoice();
        }
        const QString sdp = co_await media_->createAnswer(gen);
        if (!self) {
            co_return;
        }
        apply(machine_.answerReady(gen, sdp.toStdString(), backend_.nowMs()));
    } catch (const std::exception& e) {
        qCDebug(lcCalls) << "answering failed:" << e.what();
        if (self) {
            apply(machine_.answerFailed(gen, failureOf(e)));
        }
    }
}

void CallService::rejectCall() {
    apply(machine_.reject());
}

void CallService::hangUp() {
    apply(machine_.hangUp(backend_.nowMs()));
}

void CallService::dismissIncomingBanner() {
    showIncomingBanner_ = false;
    notifyListeners();
}

void CallService::minimizeIncomingCall() {
    if (state() != CallState::incoming) {
        return;
    }
    showIncomingBanner_ = true;
    notifyListeners();
}

// The flag flips even when there is no call. resetFlags clears it and unmutes the media when a
// call ends.
void CallService::toggleMute() {
    isMuted_ = !isMuted_;
    media_->setMuted(isMuted_);
    notifyListeners();
}

void CallService::toggleCamera() {
    isCameraOff_ = !isCameraOff_;
    media_->setCameraOff(isCameraOff_);
    notifyListeners();
}

void CallService::toggleSpeaker() {
    // The desktop has no separate loudspeaker route: the button only keeps its state.
    isSpeakerOn_ = !isSpeakerOn_;
    notifyListeners();
}

void CallService::switchCamera() {
    // A video call that fell back to audio now has mediaType audio, so it is skipped.
    if (state() != CallState::idle && mediaType() == QStringLiteral("video")) {
        media_->switchCamera();
    }
}

// Each event reads call_id. Event types other than the five call events are ignored.
void CallService::onGlobalEvent(const GlobalEvent& event) {
    const QJsonObject map = event.map();
    const auto id = text(map, "call_id");
    switch (event.type) {
        case GlobalEventType::callIncoming:
            apply(
                machine_.incoming(id, text(map, "caller_id"), text(map, "media_type"), text(map, "payload")));
            break;
        case GlobalEventType::callAccepted:
            apply(machine_.accepted(id, text(map, "payload"), backend_.nowMs()));
            break;
        case GlobalEventType::callRejected:
            apply(machine_.rejected(id, text(map, "reason")));
            break;
        case GlobalEventType::callHangup:
            apply(machine_.hungUp(id));
            break;
        case GlobalEventType::callICE:
            apply(machine_.remoteIce(id, text(map, "payload")));
            break;
        default:
            break;
    }
}

// Effects run in the order the machine listed them. cleanup puts teardown, timer cancelling and
// the flag reset before its final notify, so listeners see the call already cleared.
void CallService::apply(const CallStep& step) {
    for (const auto& e : step.effects) {
        applyOne(e);
    }
}

// Arming a timer kind again replaces its QTimer, and destroying the old one drops its pending
// timeout. The callback carries gen, so a timer that outlives its call is ignored by timerFired.
void CallService::arm(CallTimer timer, quint64 gen, qint64 delayMs) {
    auto& slot = timers_[timer];
    slot = std::make_unique<QTimer>();
    slot->setSingleShot(true);
    connect(slot.get(), &QTimer::timeout, this,
            [this, timer, gen] { apply(machine_.timerFired(gen, timer, backend_.nowMs())); });
    slot->start(static_cast<int>(delayMs));
}

void CallService::applyOne(const CallEffect& e) {
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    switch (e.kind) {
        case CallEffect::notify:
            // Any notify outside the incoming state stops the ring, so the alert ends once the
            // call is answered, declined or cleared.
            if (backend_.stopAlert && state() != CallState::incoming) {
                backend_.stopAlert();
            }
            notifyListeners();
            break;
        case CallEffect::resolvePeerName:
            peerName_ = backend_.displayName(q(e.peerId));
            break;
        case CallEffect::checkRelationship:
        case CallEffect::prepareOffer:
        case CallEffect::prepareAnswer:
            break;  // awaited by the operation that asked for it
        case CallEffect::setUpIncomingPeer:
            // Runs detached because the event handler that produced this effect cannot wait.
            // setUpIncoming reports back to the machine under e.generation.
            runDetached(setUpIncoming(e.generation, q(e.payload)), "calls: incoming peer connection");
            break;
        case CallEffect::setRemoteAnswer:
            media_->setRemoteDescription(e.generation, QStringLiteral("answer"), q(e.payload));
            break;
        case CallEffect::addRemoteCandidate:
            media_->addRemoteCandidate(e.generation, q(e.payload));
            break;
        case CallEffect::discardMedia:
        // Both kinds close the media of the generation they carry: discardMedia for a late
        // completion, teardownMedia for the call being cleared.
        case CallEffect::teardownMedia:
            media_->teardown(e.generation);
            break;
        case CallEffect::sendSignal:
            // When the backend supplies sendOffer, offers go through it. A refusal reported later
            // comes back under the generation current at sending, and offerRefused ignores it once
            // that call is over.
            if (e.type == "offer" && backend_.sendOffer) {
                QPointer<CallService> self(this);
                const quint64 gen = machine_.generation();
                backend_.sendOffer(e, [self, gen](QString why) {
                    if (self) {
                        self->apply(self->machine_.offerRefused(gen, why.toStdString()));
                    }
                });
            } else {
                backend_.sendSignal(e);
            }
            break;
        case CallEffect::sendBusy:
            backend_.sendBusy(q(e.callId), q(e.peerId));
            break;
        case CallEffect::logCall:
            backend_.logCall(q(e.peerId), q(e.type), q(e.mediaType), static_cast<int>(e.durationSeconds));
            break;
        case CallEffect::logBusy:
            backend_.logBusy(q(e.peerId), q(e.mediaType));
            break;
        case CallEffect::armTimer:
            arm(e.timer, e.generation, e.delayMs);
            break;
        case CallEffect::cancelTimers:
            // Destroying the QTimers cancels every pending timeout.
            timers_.clear();
            break;
        case CallEffect::playAlert:
            if (backend_.playAlert) {
                backend_.playAlert();
            }
            // incoming() lists resolvePeerName before playAlert, so shownName() here already has
            // the caller's resolved name.
            if (backend_.notifyIncoming) {
                backend_.notifyIncoming(peerId().value_or(QString()), shownName(),
                                        mediaType().value_or(QStringLiteral("audio")));
            }
            break;
        case CallEffect::showBanner:
            showIncomingBanner_ = true;
            break;
        case CallEffect::resetFlags:
            peerName_.reset();
            // The media are reset as well, so the next call starts unmuted with its camera on.
            isMuted_ = isSpeakerOn_ = isCameraOff_ = showIncomingBanner_ = false;
            media_->setMuted(false);
            media_->setCameraOff(false);
            break;
        case CallEffect::refused:
            emit callRefused(q(e.type));
            break;
        case CallEffect::failed:
            emit callFailed(q(e.type), q(e.payload));
            break;
    }
}
