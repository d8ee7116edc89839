/*
 * Stores the newest frame and signals the painter whenever it is replaced or cleared.
 */
#include "services/calls/call_video_renderer.h"

void CallVideoRenderer::setFrame(QImage frame) {
    frame_ = std::move(frame);
    emit frameChanged();
}

void CallVideoRenderer::clear() {
    // Already empty: no signal, so repeated clears cause no repaint.
    if (frame_.isNull()) {
        return;
    }
    frame_ = QImage();
    emit frameChanged();
}
