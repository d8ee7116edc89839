/*
 * Paints the newest frame of a video renderer into a widget, repainting each time the renderer
 * signals a new frame; a view can be mirrored and given rounded corners.
 */
#include "pages/calls/call_video_view.h"

#include <QPainter>
#include <QPainterPath>

#include "services/calls/call_video_renderer.h"

CallVideoView::CallVideoView(CallVideoRenderer* renderer, bool mirror, qreal radius, QWidget* parent)
    : QWidget(parent), _renderer(renderer), _mirror(mirror), _radius(radius) {
    // With a null renderer nothing is connected and paintEvent returns at once, so the view stays
    // blank.
    if (renderer) {
        connect(renderer, &CallVideoRenderer::frameChanged, this, qOverload<>(&QWidget::update));
    }
}

void CallVideoView::paintEvent(QPaintEvent*) {
    if (!_renderer || !_renderer->hasFrame()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    if (_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), _radius, _radius);
        p.setClipPath(clip);
    }
    const QImage& frame = _renderer->frame();
    // Scaled to cover: a 640×480 frame in a 300×300 view becomes 400×300, and the centred target
    // starts at x = -50, so 50 pixels are cropped on each side.
    const QSizeF covered = QSizeF(frame.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - covered.width()) / 2, (height() - covered.height()) / 2, covered.width(),
                        covered.height());
    // The flip comes after the target is computed; because the target is centred, it maps onto the
    // same span.
    if (_mirror) {
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    p.drawImage(target, frame);
}
