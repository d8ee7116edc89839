/*
 * Defers building the real call media until something needs them, then forwards every call to
 * them. Until then, setMuted, setCameraOff and teardown only record their arguments. media()
 * builds the inner object once, forwards its four signals through this object and replays the
 * records, so the inner media start in the state already asked for.
 */
#include "services/calls/lazy_call_media.h"

LazyCallMedia::LazyCallMedia(Factory factory, QObject* parent)
    : CallMedia(parent), factory_(std::move(factory)) {}

LazyCallMedia::~LazyCallMedia() = default;

CallMedia& LazyCallMedia::media() const {
    if (inner_) {
        return *inner_;
    }
    auto* self = const_cast<LazyCallMedia*>(this);
    // A factory that is empty or returns null falls back to unavailable media. After this, inner_
    // is never null and the factory is not tried again.
    inner_ = factory_ ? factory_() : nullptr;
    if (!inner_) {
        inner_ = makeUnavailableCallMedia();
    }
    // The unique_ptr owns it; a QObject parent would delete it a second time.
    inner_->setParent(nullptr);
    connect(inner_.get(), &CallMedia::localCandidate, self, &CallMedia::localCandidate);
    connect(inner_.get(), &CallMedia::mediaFlowing, self, &CallMedia::mediaFlowing);
    connect(inner_.get(), &CallMedia::connectionLost, self, &CallMedia::connectionLost);
    connect(inner_.get(), &CallMedia::remoteDescriptionRefused, self, &CallMedia::remoteDescriptionRefused);
    // What was asked before the media existed holds for them too.
    for (const quint64 generation : closed_) {
        inner_->teardown(generation);
    }
    inner_->setMuted(muted_);
    inner_->setCameraOff(cameraOff_);
    return *inner_;
}

QCoro::Task<> LazyCallMedia::setUpPeerConnection(quint64 generation, QJsonArray iceServers) {
    return media().setUpPeerConnection(generation, std::move(iceServers));
}

QCoro::Task<QString> LazyCallMedia::openLocalMedia(quint64 generation, QString mediaType) {
    return media().openLocalMedia(generation, std::move(mediaType));
}

QCoro::Task<QString> LazyCallMedia::createOffer(quint64 generation) {
    return media().createOffer(generation);
}

QCoro::Task<QString> LazyCallMedia::createAnswer(quint64 generation) {
    return media().createAnswer(generation);
}

void LazyCallMedia::setRemoteDescription(quint64 generation, QString type, QString sdp) {
    media().setRemoteDescription(generation, std::move(type), std::move(sdp));
}

void LazyCallMedia::addRemoteCandidate(quint64 generation, QString candidateJson) {
    media().addRemoteCandidate(generation, std::move(candidateJson));
}

void LazyCallMedia::setMuted(bool muted) {
    muted_ = muted;
    // Until the media are built, the state is only remembered, so muting never triggers the
    // expensive build.
    if (inner_) {
        inner_->setMuted(muted);
    }
}

void LazyCallMedia::setCameraOff(bool off) {
    cameraOff_ = off;
    if (inner_) {
        inner_->setCameraOff(off);
    }
}

void LazyCallMedia::switchCamera() {
    media().switchCamera();
}

int LazyCallMedia::cameraCount() const {
    return media().cameraCount();
}

void LazyCallMedia::teardown(quint64 generation) {
    if (inner_) {
        inner_->teardown(generation);
        return;
    }
    // Nothing is open yet; a late open of this generation must still be closed.
    closed_.insert(generation);
}

CallVideoRenderer* LazyCallMedia::localRenderer() {
    return media().localRenderer();
}

CallVideoRenderer* LazyCallMedia::remoteRenderer() {
    return media().remoteRenderer();
}
