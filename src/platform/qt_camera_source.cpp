/*
 * Drives the default camera through Qt Multimedia: the session feeds a video sink whose frames
 * onFrame turns into images. start() makes a fresh QCamera and arms a single-shot timer; without a
 * frame by then, or on a camera error, giveUp() drops the camera and emits failed. _wanted means a
 * caller still wants the camera and _active that one runs; a device change restarts only a wanted,
 * inactive source.
 */
#include "platform/qt_camera_source.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

QtCameraSource::QtCameraSource(QObject* parent)
    : CameraSource(parent),
      _devices(std::make_unique<QMediaDevices>()),
      _session(std::make_unique<QMediaCaptureSession>()),
      _sink(std::make_unique<QVideoSink>()) {
    _session->setVideoSink(_sink.get());
    connect(_sink.get(), &QVideoSink::videoFrameChanged, this, &QtCameraSource::onFrame);
    _firstFrame.setSingleShot(true);
    _firstFrame.setInterval(kFirstFrameMs);
    connect(&_firstFrame, &QTimer::timeout, this, [this] {
        if (!_gotFrame) {
            giveUp(Failure::Unusable, QStringLiteral("The camera delivers no picture"));
        }
    });
    // A camera plugged in (or freed) later is tried again while the scanner still wants one.
    connect(_devices.get(), &QMediaDevices::videoInputsChanged, this, [this] {
        if (_wanted && !_active) {
            start();
        }
    });
}

QtCameraSource::~QtCameraSource() {
    _firstFrame.stop();
    if (_camera) {
        _camera->stop();
    }
}

void QtCameraSource::start() {
    _wanted = true;
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        giveUp(Failure::NoCamera, QStringLiteral("No camera detected"));
        return;
    }
    // An earlier camera is detached from the session before a new one is made, and deleted only
    // after the current event returns.
    if (_camera) {
        _session->setCamera(nullptr);
        _camera.release()->deleteLater();
    }
    _camera = std::make_unique<QCamera>(device);
    connect(_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
        if (error != QCamera::NoError) {
            giveUp(Failure::Unusable, text.isEmpty() ? QStringLiteral("The camera cannot be used") : text);
        }
    });
    // What the device can do is known once it is active.
    connect(_camera.get(), &QCamera::activeChanged, this, &CameraSource::torchChanged);
    connect(_camera.get(), &QCamera::torchModeChanged, this, &CameraSource::torchChanged);
    _session->setCamera(_camera.get());
    // Reset so the first-frame timer judges this camera, not an earlier one.
    _gotFrame = false;
    _active = true;
    _camera->start();
    _firstFrame.start();
    Q_EMIT running();
    Q_EMIT torchChanged();
}

bool QtCameraSource::torchSupported() const {
    // False until the camera itself reports active, even though _active is set as soon as start()
    // runs.
    return _active && _camera && _camera->isActive() && _camera->isTorchModeSupported(QCamera::TorchOn);
}

bool QtCameraSource::torchOn() const {
    return _camera && _camera->torchMode() == QCamera::TorchOn;
}

void QtCameraSource::setTorch(bool on) {
    if (!torchSupported()) {
        return;
    }
    _camera->setTorchMode(on ? QCamera::TorchOn : QCamera::TorchOff);
}

void QtCameraSource::stop() {
    // Clearing _wanted keeps a later device change from restarting the camera.
    _wanted = false;
    _active = false;
    _firstFrame.stop();
    if (_camera) {
        _camera->setTorchMode(QCamera::TorchOff);
        _camera->stop();
    }
    Q_EMIT torchChanged();
}

void QtCameraSource::giveUp(Failure failure, const QString& message) {
    // Unlike stop(), _wanted stays set, so plugging in or freeing a camera retries start().
    _active = false;
    _firstFrame.stop();
    if (_camera) {
        _camera->stop();
        _session->setCamera(nullptr);
        // It may be the sender of the signal being handled.
        _camera.release()->deleteLater();
    }
    Q_EMIT torchChanged();
    Q_EMIT failed(failure, message);
}

void QtCameraSource::onFrame(const QVideoFrame& frame) {
    // Frames after stop or giveUp, and invalid ones, are dropped; a paused source still counts a
    // frame as received, so pausing never trips the first-frame timer.
    if (!_active || !frame.isValid()) {
        return;
    }
    _gotFrame = true;
    if (_paused) {
        return;
    }
    const QImage image = frame.toImage();
    if (!image.isNull()) {
        Q_EMIT frameArrived(image);
    }
}
