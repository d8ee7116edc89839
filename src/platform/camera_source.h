#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// A camera that delivers frames as images, for the QR scanner. Failing to start (no camera, an error,
// no frame within a few seconds) turns it off and reports whether there was no camera at all, with the
// reason in the layer's own words; a camera plugged in later is tried again by the implementation.
class CameraSource : public QObject {
    Q_OBJECT

public:
    enum class Failure {
        NoCamera,  // the system has no camera
        Unusable,  // there is one, but it cannot be used or delivers no picture
    };
    Q_ENUM(Failure)

    using QObject::QObject;
    ~CameraSource() override;

    virtual void start() = 0;
    virtual void stop() = 0;
    // A paused camera keeps running but delivers no frames.
    virtual void setPaused(bool paused) = 0;
    virtual bool isActive() const = 0;

    // The torch can be switched only while the camera runs and when it has one; otherwise setTorch
    // does nothing. torchChanged follows either changing.
    virtual bool torchSupported() const { return false; }
    virtual bool torchOn() const { return false; }
    virtual void setTorch(bool on) { Q_UNUSED(on); }

    // A new camera from the installed factory (the platform's default unless a test set one).
    static std::unique_ptr<CameraSource> create();
    using Factory = std::function<std::unique_ptr<CameraSource>()>;
    // nullptr restores the platform's default.
    static void setFactory(Factory factory);

Q_SIGNALS:
    void frameArrived(const QImage& frame);
    void failed(CameraSource::Failure failure, const QString& message);
    void running();
    void torchChanged();
};

// The stand-in for tests: frames and failures come from the test. Its torch answers as the desktop's
// camera does: there only while running, and only on a camera that has one.
class FakeCameraSource : public CameraSource {
    Q_OBJECT

public:
    explicit FakeCameraSource(bool hasCamera = true, bool hasTorch = false, QObject* parent = nullptr)
        : CameraSource(parent), _hasCamera(hasCamera), _hasTorch(hasTorch) {}

    void start() override;
    void stop() override;
    void setPaused(bool paused) override { _paused = paused; }
    bool isActive() const override { return _active; }
    bool isPaused() const { return _paused; }
    bool torchSupported() const override { return _active && _hasTorch; }
    bool torchOn() const override { return _torch; }
    void setTorch(bool on) override;

    // Delivers a frame when running and not paused; true when it was delivered.
    bool feed(const QImage& frame);
    // The camera stops working (it is there, but gives nothing).
    void fail(const QString& message);

private:
    void turnOff();

    bool _hasCamera;
    bool _hasTorch;
    bool _active = false;
    bool _paused = false;
    bool _torch = false;
};
