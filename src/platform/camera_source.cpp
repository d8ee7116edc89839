#include "platform/camera_source.h"

#include "platform/qt_camera_source.h"

CameraSource::~CameraSource() = default;

namespace {
CameraSource::Factory& factorySlot() {
    static CameraSource::Factory factory;
    return factory;
}
}  // namespace

std::unique_ptr<CameraSource> CameraSource::create() {
    if (factorySlot()) {
        return factorySlot()();
    }
    return std::make_unique<QtCameraSource>();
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
