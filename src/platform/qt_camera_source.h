#pragma once

#include <QPointer>
#include <QTimer>

#include <memory>

#include "platform/camera_source.h"

class QCamera;
class QMediaCaptureSession;
class QMediaDevices;
class QVideoSink;
class QVideoFrame;

// The default camera through Qt Multimedia: capture session into a video sink, each frame turned into
// an image on the GUI thread (a native video widget would hide the overlays and capture nothing).
class QtCameraSource : public CameraSource {
    Q_OBJECT

public:
    // Without a first frame in this time the camera counts as failed.
    static constexpr int kFirstFrameMs = 5000;

    explicit QtCameraSource(QObject* parent = nullptr);
    ~QtCameraSource() override;

    void start() override;
    void stop() override;
    void setPaused(bool paused) override { _paused = paused; }
    bool isActive() const override { return _active; }
    bool torchSupported() const override;
    bool torchOn() const override;
    void setTorch(bool on) override;

private:
    void onFrame(const QVideoFrame& frame);
    void giveUp(Failure failure, const QString& message);

    std::unique_ptr<QMediaDevices> _devices;
    std::unique_ptr<QMediaCaptureSession> _session;
    std::unique_ptr<QVideoSink> _sink;
    std::unique_ptr<QCamera> _camera;
    QTimer _firstFrame;
    bool _wanted = false;
    bool _active = false;
    bool _paused = false;
    bool _gotFrame = false;
};
