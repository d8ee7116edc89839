#include "widgets/zoomable_image.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWheelEvent>

#include "theme/theme.h"
#include "ui/icons.h"
#include "ui/ui_clock.h"

namespace {
constexpr int kBrokenIconSize = 64;
constexpr qreal kDragSlop = 6;
}  // namespace

ZoomableImage::ZoomableImage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zoomableImage"));
}

void ZoomableImage::setImage(const QImage& image) {
    _image = image;
    _broken = false;
    update();
}

void ZoomableImage::setBroken(bool broken) {
    _broken = broken;
    update();
}

void ZoomableImage::setScale(qreal scale) {
    _scale = std::clamp(scale, kMinScale, kMaxScale);
    update();
}

void ZoomableImage::reset() {
    _scale = 1.0;
    _offset = QPointF();
    update();
}

void ZoomableImage::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_broken) {
        const QRectF box(QPointF(0, 0), QSizeF(kBrokenIconSize, kBrokenIconSize));
        Icons::paint(p, Icon::BrokenImage, box.translated(QRectF(rect()).center() - box.center()), t.onMedia);
        return;
    }
    if (_image.isNull()) {
        return;
    }
    const QSizeF fitted = QSizeF(_image.size()).scaled(size(), Qt::KeepAspectRatio) * _scale;
    const QPointF centre = QRectF(rect()).center() + _offset;
    p.drawImage(QRectF(centre.x() - fitted.width() / 2, centre.y() - fitted.height() / 2, fitted.width(),
                       fitted.height()),
                _image);
}

void ZoomableImage::wheelEvent(QWheelEvent* event) {
    const qreal steps = event->angleDelta().y() / 120.0;
    setScale(_scale * std::pow(1.15, steps));
    event->accept();
}

void ZoomableImage::mousePressEvent(QMouseEvent* event) {
    _pressed = true;
    _dragged = false;
    _pressAt = event->position();
    _offsetAtPress = _offset;
}

void ZoomableImage::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed) {
        return;
    }
    const QPointF delta = event->position() - _pressAt;
    if (delta.manhattanLength() > kDragSlop) {
        _dragged = true;
    }
    if (_dragged) {
        _offset = _offsetAtPress + delta;
        update();
    }
}

void ZoomableImage::mouseReleaseEvent(QMouseEvent*) {
    if (!_pressed) {
        return;
    }
    _pressed = false;
    if (_dragged) {
        return;
    }
    // Wait to see whether a second tap makes this a double tap.
    const quint64 generation = ++_tapGeneration;
    UiClock::current().singleShot(QApplication::styleHints()->mouseDoubleClickInterval(), this,
                                  [this, generation] {
                                      if (generation == _tapGeneration) {
                                          emit tapped();
                                      }
                                  });
}

void ZoomableImage::mouseDoubleClickEvent(QMouseEvent*) {
    ++_tapGeneration;  // cancels the pending single tap
    _pressed = false;
    reset();
}
