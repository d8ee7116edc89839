#pragma once

#include <QImage>
#include <QWidget>

class QVideoSink;
class QVideoFrame;

// Paints the frames of a video sink in a plain widget, fitted and centred on black. Unlike a native
// video window it lies under overlays like any widget and shows in grab().
class VideoFrameView : public QWidget {
    Q_OBJECT

public:
    explicit VideoFrameView(QWidget* parent = nullptr);
    ~VideoFrameView() override;

    QVideoSink* sink() const { return _sink; }
    // The last frame painted, null before the first.
    const QImage& frame() const { return _frame; }
    // Instead of frames, the broken-picture symbol (a file that cannot be played).
    void setBroken(bool broken);
    bool isBroken() const { return _broken; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void take(const QVideoFrame& frame);

    QVideoSink* _sink;
    QImage _frame;
    bool _broken = false;
};
