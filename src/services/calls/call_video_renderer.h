#pragma once

#include <QImage>
#include <QObject>

// The latest frame of one video stream, for the call screen to paint. It lives as long as the call
// service; between calls it holds no frame. Frames are set on the GUI thread.
class CallVideoRenderer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QImage& frame() const { return frame_; }
    bool hasFrame() const { return !frame_.isNull(); }
    void setFrame(QImage frame);
    void clear();

signals:
    void frameChanged();

private:
    QImage frame_;
};
