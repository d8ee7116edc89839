#include "widgets/media/video_frame_view.h"

#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>

#include "theme/theme.h"
#include "ui/icons.h"
#include "widgets/media/media_glyphs.h"

VideoFrameView::VideoFrameView(QWidget* parent) : QWidget(parent), _sink(new QVideoSink(this)) {
    setObjectName(QStringLiteral("videoFrameView"));
    // Frames arrive on the GUI thread from the sink; the CPU conversion keeps it working offscreen.
    connect(_sink, &QVideoSink::videoFrameChanged, this, &VideoFrameView::take);
}

VideoFrameView::~VideoFrameView() {
    // The sink outlives this part of the widget and may still report a last frame while it stops.
    disconnect(_sink, nullptr, this, nullptr);
}

void VideoFrameView::take(const QVideoFrame& frame) {
    if (!frame.isValid()) {
        return;
    }
    _frame = frame.toImage();
    update();
}

void VideoFrameView::setBroken(bool broken) {
    _broken = broken;
    update();
}

void VideoFrameView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeTokens& t = Theme::of(this);
    p.fillRect(rect(), t.mediaBackground);
    if (_broken) {
        Icons::paint(p, Icon::BrokenImage, QRectF(width() / 2.0 - 24, height() / 2.0 - 24, 48, 48),
                     MediaPaint::faded(t.onMedia, 0.54));
        return;
    }
    if (_frame.isNull()) {
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = QSizeF(_frame.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), _frame);
}
