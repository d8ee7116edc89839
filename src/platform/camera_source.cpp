/*
 * Chooses which camera the QR scanner gets, and implements the test camera. create() prefers a
 * factory a test installed, then the video module's camera, and otherwise returns a camera that
 * fails every start with the module's load error. The fake camera starts only when told it has a
 * camera, passes the test's frames only while running and unpaused, and keeps its torch tied to
 * the running state.
 */
#include "platform/camera_source.h"

#include "platform/av_module.h"

CameraSource::~CameraSource() = default;

namespace {

// The camera while the video module cannot be loaded: it fails every start, as the desktop's does with
// no camera, with the reason.
class UnavailableCameraSource final : public CameraSource {
public:
    void start() override { Q_EMIT failed(Failure::Unusable, AvModule::loadError()); }
    void stop() override {}
    void setPaused(bool) override {}
    bool isActive() const override { return false; }
};

// A function-local static, so the slot exists on first use whatever order statics start in; an
// empty function means no test factory is installed.
CameraSource::Factory& factorySlot() {
    static CameraSource::Factory factory;
    return factory;
}
}  // namespace

std::unique_ptr<CameraSource> CameraSource::create() {
    if (factorySlot()) {
        return factorySlot()();
    }
    if (const AvModuleApi* av = AvModule::api()) {
        return av->cameraSource();
    }
    return std::make_unique<UnavailableCameraSource>();
}

void CameraSource::setFactory(Factory factory) {
    factorySlot() = std::move(factory);
}

void FakeCameraSource::start() {
    if (!_hasCamera) {
        _active = false;
        Q_EMIT failed(Failure::NoCamera, QStringLiteral("No camera detected"));
        return;
    }
    _active = true;
    Q_EMIT running();
    Q_EMIT torchChanged();
}

void FakeCameraSource::turnOff() {
    // Read before _active drops, because afterwards torchSupported() reports false; torchChanged
    // fires only if the torch was available or lit.
    const bool hadTorch = torchSupported() || _torch;
    _active = false;
    _torch = false;
    if (hadTorch) {
        Q_EMIT torchChanged();
    }
}

void FakeCameraSource::stop() {
    turnOff();
}

void FakeCameraSource::setTorch(bool on) {
    if (!torchSupported() || _torch == on) {
        return;
    }
    _torch = on;
    Q_EMIT torchChanged();
}

bool FakeCameraSource::feed(const QImage& frame) {
    if (!_active || _paused) {
        return false;
    }
    Q_EMIT frameArrived(frame);
    return true;
}

void FakeCameraSource::fail(const QString& message) {
    turnOff();
    Q_EMIT failed(Failure::Unusable, message);
}
