#include "platform/camera_source.h"

#include "platform/av_module.h"

CameraSource::~CameraSource() = default;

namespace {

// The camera while the video module cannot be loaded: it fails every start, as the desktop's does with
// no camera, with the reason.
class UnavailableCameraSource final : public CameraSource {
public:
    void start() override { Q_EMIT failed(AvModule::loadError()); }
    void stop() override {}
    void setPaused(bool) override {}
    bool isActive() const override { return false; }
};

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
        Q_EMIT failed(QStringLiteral("No camera detected"));
        return;
    }
    _active = true;
    Q_EMIT running();
}

bool FakeCameraSource::feed(const QImage& frame) {
    if (!_active || _paused) {
        return false;
    }
    Q_EMIT frameArrived(frame);
    return true;
}

void FakeCameraSource::fail(const QString& message) {
    _active = false;
    Q_EMIT failed(message);
}
