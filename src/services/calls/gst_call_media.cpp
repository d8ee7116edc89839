/*
 * Runs a call's GStreamer engine for the GUI. Each blocking engine operation is queued on a
 * one-thread pool and awaited through a coroutine; its Outcome carries either a value or an error,
 * which orThrow raises again on the GUI thread. Engine callbacks arrive on GStreamer's threads and
 * go through the shared Poster. Each carries its call's generation and is dropped on the GUI
 * thread unless current() still returns that call's engine. setUpPeerConnection sets engine_ and
 * generation_ and must come first; teardown closes a generation, reports STUN results and hands
 * the engine's release to the worker.
 */
#include "services/calls/gst_call_media.h"

#include <QJsonObject>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <stdexcept>

#include "platform/call_devices.h"
#include "services/calls/engine/call_engine.h"
#include "services/calls/engine/latest_frame.h"

// Carries work from GStreamer's threads to the GUI thread while the media object lives; its
// destructor detaches it under the same lock, so nothing is posted to a dead object.
struct GstCallMedia::Poster {
    QMutex mutex;
    GstCallMedia* target = nullptr;

    template <typename F>
    void post(F&& f) {
        QMutexLocker lock(&mutex);
        if (target) {
            // The functor runs later on the GUI thread, and the object may be detached by then, so
            // each posted functor checks target again.
            QMetaObject::invokeMethod(target, std::forward<F>(f), Qt::QueuedConnection);
        }
    }
};

namespace {

// A worker's answer: the value, or why it failed (thrown again on the GUI thread).
struct Outcome {
    QString value;
    QString error;
    bool noMicrophone = false;
};

// Rebuilds the worker's failure on the calling thread. A missing microphone comes first, then any
// non-null error; a success carries a null error, so only a success returns its value.
QString orThrow(const Outcome& o) {
    if (o.noMicrophone) {
        throw NoMicrophoneError(o.error.toStdString());
    }
    if (!o.error.isNull()) {
        throw std::runtime_error(o.error.toStdString());
    }
    return o.value;
}

template <typename F>
Outcome guarded(F&& f) {
    try {
        return {f(), QString()};
    } catch (const calls::NoMicrophone& e) {
        return {QString(), QString::fromUtf8(e.what()), true};
    } catch (const std::exception& e) {
        return {QString(), QString::fromUtf8(e.what())};
    }
}

QImage imageOf(const calls::VideoFrame& f) {
    // BGRx in memory is 0xffRRGGBB on this little-endian machine: RGB32 as it stands. The picture
    // reads the pipeline's buffer in place and lets it go with its last copy.
    auto* hold = new std::shared_ptr<const void>(f.hold);
    // A QImage cleanup function takes one pointer, so a heap copy of the frame's holder is passed
    // to it and deleted there, which drops this image's share of the buffer.
    return QImage(
        f.pixels, f.width, f.height, f.stride, QImage::Format_RGB32,
        [](void* info) { delete static_cast<std::shared_ptr<const void>*>(info); }, hold);
}

// Gives one server per URL, each with the entry's username and credential. For example, {"urls":
// ["stun:a", "turn:b"], "username": "u"} gives two servers, both with user "u" and an empty
// credential.
std::vector<calls::IceServer> serversOf(const QJsonArray& servers) {
    std::vector<calls::IceServer> out;
    for (const auto& v : servers) {
        const QJsonObject s = v.toObject();
        QStringList urls;
        if (s.value("urls").isString()) {
            urls << s.value("urls").toString();
        } else {
            for (const auto& u : s.value("urls").toArray()) {
                urls << u.toString();
            }
        }
        for (const auto& url : urls) {
            out.push_back({url.toStdString(), s.value("username").toString().toStdString(),
                           s.value("credential").toString().toStdString()});
        }
    }
    return out;
}

}  // namespace

GstCallMedia::GstCallMedia(std::shared_ptr<CallDevices> devices, calls::LocalAddresses addresses,
                           int silenceMs, QObject* parent)
    : CallMedia(parent),
      devices_(std::move(devices)),
      addresses_(std::move(addresses)),
      silenceMs_(silenceMs),
      poster_(std::make_shared<Poster>()) {
    // With a single thread, queued engine calls run one at a time in the order they were started,
    // and the thread never expires.
    worker_.setMaxThreadCount(1);
    worker_.setExpiryTimeout(-1);
    poster_->target = this;
    // Polls ten times per silence period, but never more often than every 50 ms: the default of 10
    // 000 ms polls every 1000 ms, and 300 ms polls every 50 ms.
    silence_.setInterval(std::max(50, silenceMs_ / 10));
    connect(&silence_, &QTimer::timeout, this, &GstCallMedia::checkSilence);
}

GstCallMedia::~GstCallMedia() {
    {
        // Detached first, so no callback posted from here on reaches the object being destroyed.
        QMutexLocker lock(&poster_->mutex);
        poster_->target = nullptr;
    }
    // Queues the engine's release; waitForDone then blocks until that release and everything
    // queued before it have finished.
    teardown(generation_);
    worker_.waitForDone();
}

std::unique_ptr<CallMedia> GstCallMedia::fromEnvironment() {
    std::shared_ptr<CallDevices> devices = CallDevices::fromEnvironment();
    if (!devices) {
        return nullptr;
    }
    return std::make_unique<GstCallMedia>(std::move(devices), calls::LocalAddresses::fromEnvironment());
}

std::shared_ptr<calls::CallEngine> GstCallMedia::current(quint64 generation) const {
    // Only the running generation gets the engine. An older or closed one gets null, which every
    // caller treats as the call being over.
    return generation == generation_ ? engine_ : nullptr;
}

QCoro::Task<> GstCallMedia::setUpPeerConnection(quint64 generation, QJsonArray iceServers) {
    if (closed_.count(generation) || engine_) {
        teardown(generation_);  // what an older call left is closed first
    }
    // teardown has marked this generation closed, so a setup that arrives after its call ended
    // fails instead of opening devices.
    if (closed_.count(generation)) {
        throw std::runtime_error("the call is over");
    }
    // The callbacks capture the shared Poster rather than this, so a callback that fires after
    // destruction finds a detached Poster.
    const std::shared_ptr<Poster> poster = poster_;
    const quint64 gen = generation;
    calls::CallEngine::Callbacks cb;
    cb.localCandidate = [poster, gen](const std::string& c) {
        poster->post([poster, gen, c] {
            if (poster->target && poster->target->current(gen)) {
                emit poster->target->localCandidate(gen, QString::fromStdString(c));
            }
        });
    };
    cb.mediaFlowing = [poster, gen] {
        poster->post([poster, gen] {
            if (auto* self = poster->target; self && self->current(gen)) {
                self->silence_.start();
                emit self->mediaFlowing(gen);
            }
        });
    };
    cb.failed = [poster, gen](const std::string& why) {
        poster->post([poster, gen, why] {
            if (auto* self = poster->target; self && self->current(gen)) {
                emit self->connectionLost(gen, QString::fromStdString(why));
            }
        });
    };
    // One frame of each stream at most waits for the GUI thread: when it is busy, the frames it
    // could not paint in time are dropped here instead of being painted one after another later.
    const auto handOver = [poster, gen](CallVideoRenderer GstCallMedia::*renderer) {
        return
            [poster, gen, renderer, latest = std::make_shared<calls::LatestFrame>()](calls::VideoFrame&& f) {
                if (!latest->put(std::move(f))) {
                    return;  // the one already posted takes this frame
                }
                poster->post([poster, gen, renderer, latest] {
                    auto frame = latest->take();
                    if (auto* self = poster->target; frame && self && self->current(gen)) {
                        (self->*renderer).setFrame(imageOf(*frame));
                    }
                });
            };
    };
    cb.localFrame = handOver(&GstCallMedia::local_);
    cb.remoteFrame = handOver(&GstCallMedia::remote_);
    servers_ = stun_.order(iceServers);
    auto engine =
        std::make_shared<calls::CallEngine>(*devices_, serversOf(servers_), addresses_, std::move(cb));
    // Set before the engine starts, so callbacks posted during start already pass current(gen).
    engine_ = engine;
    generation_ = generation;
    // Runs after anything already queued on the worker, such as the previous engine's release.
    QFuture<Outcome> started = QtConcurrent::run(&worker_, [engine] {
        return guarded([&] {
            engine->start();
            return QString();
        });
    });
    orThrow(co_await started);
}

QCoro::Task<QString> GstCallMedia::openLocalMedia(quint64 generation, QString mediaType) {
    auto engine = current(generation);
    if (!engine) {
        throw std::runtime_error("the call is over");
    }
    // Snapshotted on the GUI thread and applied before the media open, so the tracks start in the
    // state chosen earlier.
    const bool muted = muted_;
    const bool cameraOff = cameraOff_;
    QFuture<Outcome> opened = QtConcurrent::run(&worker_, [engine, mediaType, muted, cameraOff] {
        return guarded([&] {
            engine->setMuted(muted);
            engine->setCameraOff(cameraOff);
            return QString::fromStdString(engine->openLocalMedia(mediaType.toStdString()));
        });
    });
    co_return orThrow(co_await opened);
}

QCoro::Task<QString> GstCallMedia::createOffer(quint64 generation) {
    auto engine = current(generation);
    if (!engine) {
        throw std::runtime_error("the call is over");
    }
    QFuture<Outcome> offer = QtConcurrent::run(&worker_, [engine] {
        return guarded([&] { return QString::fromStdString(engine->createOffer()); });
    });
    co_return orThrow(co_await offer);
}

QCoro::Task<QString> GstCallMedia::createAnswer(quint64 generation) {
    auto engine = current(generation);
    if (!engine) {
        throw std::runtime_error("the call is over");
    }
    QFuture<Outcome> answer = QtConcurrent::run(&worker_, [engine] {
        return guarded([&] { return QString::fromStdString(engine->createAnswer()); });
    });
    co_return orThrow(co_await answer);
}

void GstCallMedia::setRemoteDescription(quint64 generation, QString type, QString sdp) {
    auto engine = current(generation);
    if (!engine) {
        return;
    }
    const std::shared_ptr<Poster> poster = poster_;
    // Not awaited. A refusal comes back as remoteDescriptionRefused, saying whether it was an
    // offer, and only if that call still runs.
    worker_.start([engine, poster, generation, type, sdp] {
        if (!engine->setRemoteDescription(type.toStdString(), sdp.toStdString())) {
            poster->post([poster, generation, type] {
                if (auto* self = poster->target; self && self->current(generation)) {
                    emit self->remoteDescriptionRefused(generation, type == QLatin1String("offer"));
                }
            });
        }
    });
}

void GstCallMedia::addRemoteCandidate(quint64 generation, QString candidateJson) {
    if (auto engine = current(generation)) {
        worker_.start([engine, candidateJson] { engine->addRemoteCandidate(candidateJson.toStdString()); });
    }
}

void GstCallMedia::setMuted(bool muted) {
    // Kept even without an engine, so the next call's openLocalMedia starts in this state.
    muted_ = muted;
    if (auto engine = engine_) {
        worker_.start([engine, muted] { engine->setMuted(muted); });
    }
}

void GstCallMedia::setCameraOff(bool off) {
    cameraOff_ = off;
    if (auto engine = engine_) {
        worker_.start([engine, off] { engine->setCameraOff(off); });
    }
}

void GstCallMedia::switchCamera() {
    if (auto engine = engine_) {
        worker_.start([engine] { engine->switchCamera(); });
    }
}

int GstCallMedia::cameraCount() const {
    return devices_ ? devices_->cameraCount() : 0;
}

void GstCallMedia::teardown(quint64 generation) {
    // Closed even when it is not the running generation, so a later setup for it is refused.
    closed_.insert(generation);
    if (generation != generation_ || !engine_) {
        return;
    }
    silence_.stop();
    // Read before the engine is handed away. servers_ tells StunFallback which STUN entry this
    // call used, and the candidates tell whether that server answered.
    const auto gathered = engine_->stats();
    stun_.callEnded(servers_, gathered.localCandidates, gathered.gatheringComplete);
    // The last owner lets go on the worker, after what was queued for it: stopping the pipeline
    // blocks until the devices are closed.
    worker_.start([engine = std::move(engine_)]() mutable { engine.reset(); });
    engine_.reset();
    local_.clear();
    remote_.clear();
}

bool GstCallMedia::waitForIdle(int timeoutMs) {
    return worker_.waitForDone(timeoutMs);
}

void GstCallMedia::checkSilence() {
    if (!engine_) {
        silence_.stop();
        return;
    }
    const auto last = engine_->stats().lastPacketMs;
    // A last-packet time of zero means no packet yet, which never counts as silence. With
    // silenceMs_ at 10 000, a last packet at 5 000 and now at 16 000, the gap of 11 000 ends the
    // call, and the timer stops so the loss is reported once.
    if (last > 0 && calls::engineNowMs() - last > silenceMs_) {
        silence_.stop();
        emit connectionLost(generation_, QStringLiteral("the far side went silent"));
    }
}
