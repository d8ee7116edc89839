#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// A camera that delivers frames as images, for the QR scanner. Failing to start (no camera, an error,
// no frame within a few seconds) turns it off and reports the reason in the layer's own words; a camera
// plugged in later is tried again by the implementation.
class CameraSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~CameraSource() override;

    virtual void start() = 0;
    virtual void stop() = 0;
    // A paused camera keeps running but delivers no frames.
    virtual void setPaused(bool paused) = 0;
    virtual bool isActive() const = 0;

    // A new camera from the installed factory (the platform's default unless a test set one).
    static std::unique_ptr<CameraSource> create();
    using Factory = std::function<std::unique_ptr<CameraSource>()>;
    // nullptr restores the platform's default.
    static void setFactory(Factory factory);

Q_SIGNALS:
    void frameArrived(const QImage& frame);
    void failed(const QString& message);
    void running();
};

// The stand-in for tests: frames and failures come from the test.
class FakeCameraSource : public CameraSource {
    Q_OBJECT

public:
    explicit FakeCameraSource(bool hasCamera = true, QObject* parent = nullptr)
        : CameraSource(parent), _hasCamera(hasCamera) {}

    void start() override;
    void stop() override { _active = false; }
    void setPaused(bool paused) override { _paused = paused; }
    bool isActive() const override { return _active; }
    bool isPaused() const { return _paused; }

    // Delivers a frame when running and not paused; true when it was delivered.
    bool feed(const QImage& frame);
    void fail(const QString& message);

private:
    bool _hasCamera;
    bool _active = false;
    bool _paused = false;
};
