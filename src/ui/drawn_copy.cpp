#include "ui/drawn_copy.h"

#include <QPainter>
#include <QtMath>

// Allocates a pixmap in device pixels, marks its ratio so that drawing uses logical coordinates,
// and runs the drawing callback once.
QPixmap drawnCopy(QSize size, qreal dpr, const std::function<void(QPainter&)>& draw) {
    // Rounding up: 11 logical pixels at 1.25 gives 14 device pixels.
    QPixmap copy(QSize(qCeil(size.width() * dpr), qCeil(size.height() * dpr)));
    copy.setDevicePixelRatio(dpr);
    copy.fill(Qt::transparent);
    QPainter p(&copy);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    draw(p);
    p.end();
    return copy;
}
