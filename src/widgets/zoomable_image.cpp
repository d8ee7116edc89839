/*
 * Shows one picture that the user zooms with the wheel, pans and swipes by dragging, and taps.
 * Zoom, pan, vertical scroll and the live swipe distance are separate fields that paintEvent
 * combines when it places the picture; long pictures take their own drawing and scrolling path,
 * chosen on each call by isLong from the widget width, window height and image. A press records
 * the start, a move decides once per drag whether it is a page swipe, and a release pages, springs
 * back or schedules a delayed single tap that a double click cancels. setImage fades a picture in
 * only after the area was painted empty.
 */
#include "widgets/zoomable_image.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

#include "theme/theme.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/ui_clock.h"

namespace {
// Manhattan distance in pixels a press must move before it counts as a drag; anything smaller
// still ends as a tap.
constexpr qreal kDragSlop = 6;
// A sideways drag pages once it passes this share of the width.
constexpr qreal kSwipeShare = 0.2;
// One wheel notch.
constexpr int kNotch = 120;
// Pixels a long picture scrolls per vertical wheel notch.
constexpr qreal kScrollPerNotch = 80;
}  // namespace

ZoomableImage::ZoomableImage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zoomableImage"));
}

void ZoomableImage::setImage(const QImage& image) {
    // A picture that arrives after the area was seen empty fades in; one there at once does not.
    const bool fade = !image.isNull() && _image.isNull() && _paintedEmpty;
    _image = image;
    _broken = false;
    // Scroll restarts at the top; zoom and pan are kept.
    _scroll = 0;
    if (image.isNull()) {
        // Clearing the picture stops any fade and restores full opacity, so a later picture that
        // does not fade is not left half transparent.
        if (_fade) {
            _fade->stop();
        }
        _opacity = 1.0;
    } else {
        _paintedEmpty = false;
    }
    if (fade) {
        // The animation is made once and reused; each fade stops a run in progress and starts
        // again from opacity 0.
        if (!_fade) {
            _fade = new QVariantAnimation(this);
            _fade->setStartValue(0.0);
            _fade->setEndValue(1.0);
            _fade->setDuration(Motion::kPageFadeMs);
            _fade->setEasingCurve(QEasingCurve::OutCubic);
            connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                _opacity = v.toReal();
                update();
            });
        }
        _fade->stop();
        _opacity = 0.0;
        Motion::start(_fade);
    }
    update();
}

void ZoomableImage::setBroken(bool broken, int size, qreal opacity) {
    _broken = broken;
    _brokenSize = size;
    _brokenOpacity = opacity;
    update();
}

void ZoomableImage::setScale(qreal scale) {
    _scale = std::clamp(scale, kMinScale, kMaxScale);
    // The scroll range depends on the scale, so zooming out can leave the scroll past the new end;
    // it is clamped again.
    _scroll = std::clamp(_scroll, 0.0, maxScroll());
    update();
}

void ZoomableImage::reset() {
    _scale = 1.0;
    _offset = QPointF();
    _scroll = 0;
    _swipe = 0;
    update();
}

bool ZoomableImage::isZoomed() const {
    // Scales within 0.01 of 1 count as unzoomed, so rounding after wheel zooming does not block
    // paging.
    return std::abs(_scale - 1.0) > 0.01;
}

qreal ZoomableImage::fittedHeight() const {
    if (_image.isNull() || _image.width() <= 0) {
        return 0;
    }
    // Height of the picture when scaled to the widget's width: a 1000 × 8000 picture in a 400 px
    // wide widget is 3200 px tall.
    return qreal(width()) / _image.width() * _image.height();
}

bool ZoomableImage::isLong() const {
    const QWidget* w = window();
    const int windowHeight = w != nullptr ? w->height() : height();
    // Measured against the window's height, not the widget's: with a 1000 px window, the 3200 px
    // example exceeds 2.88 × 1000 = 2880 and is long. A broken picture is never long.
    return !_broken && windowHeight > 0 && fittedHeight() > kLongFactor * windowHeight;
}

qreal ZoomableImage::maxScroll() const {
    // The range is the scaled height minus the area's height, never negative: 3200 px at scale 1
    // in an 800 px area scrolls from 0 to 2400.
    return isLong() ? std::max(0.0, fittedHeight() * _scale - height()) : 0.0;
}

void ZoomableImage::scrollBy(qreal pixels) {
    _scroll = std::clamp(_scroll + pixels, 0.0, maxScroll());
    update();
}

void ZoomableImage::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_broken) {
        const QRectF box(QPointF(0, 0), QSizeF(_brokenSize, _brokenSize));
        QColor muted = t.onMedia;
        muted.setAlphaF(_brokenOpacity);
        // The symbol is centred by moving its box's centre onto the widget's centre.
        Icons::paint(p, Icon::BrokenImage, box.translated(QRectF(rect()).center() - box.center()), muted);
        return;
    }
    if (_image.isNull()) {
        // Recorded so that a picture set afterwards fades in.
        _paintedEmpty = true;
        return;
    }
    p.setOpacity(_opacity);
    if (isLong()) {
        // Full width, from the top down as far as it is scrolled.
        const qreal w = width() * _scale;
        const qreal h = fittedHeight() * _scale;
        p.drawImage(QRectF((width() - w) / 2 + _offset.x() + _swipe, -_scroll, w, h), _image);
        return;
    }
    // Fitted inside the whole area keeping its aspect ratio, then scaled and moved by pan and
    // swipe around the centre.
    const QSizeF fitted = QSizeF(_image.size()).scaled(size(), Qt::KeepAspectRatio) * _scale;
    const QPointF centre = QRectF(rect()).center() + _offset + QPointF(_swipe, 0);
    p.drawImage(QRectF(centre.x() - fitted.width() / 2, centre.y() - fitted.height() / 2, fitted.width(),
                       fitted.height()),
                _image);
}

void ZoomableImage::wheelEvent(QWheelEvent* event) {
    event->accept();
    const QPoint delta = event->angleDelta();
    // Mostly horizontal movement pages and never zooms or scrolls.
    if (std::abs(delta.x()) > std::abs(delta.y())) {
        if (!_pageable || isZoomed()) {
            return;
        }
        // A mouse's side wheel pages once a notch; a touchpad swipe (with phases) pages once a swipe.
        if (event->phase() == Qt::ScrollBegin) {
            // A new touchpad gesture starts with no travel and no page taken.
            _wheelX = 0;
            _wheelPaged = false;
        }
        // After one page in a phased gesture the rest of that gesture is ignored; mouse wheel
        // events carry no phase and never set _wheelPaged, so each notch can page.
        if (_wheelPaged && event->phase() != Qt::NoScrollPhase) {
            return;
        }
        _wheelX += delta.x();
        if (std::abs(_wheelX) >= kNotch) {
            // Travel to the left asks for the next picture: a delta of −120 gives step +1.
            const int step = _wheelX < 0 ? 1 : -1;
            _wheelX = 0;
            _wheelPaged = event->phase() != Qt::NoScrollPhase;
            emit pageRequested(step);
        }
        return;
    }
    // A gesture's end event lands here when its delta is not mostly horizontal; with a zero delta
    // the scroll or zoom below changes nothing.
    if (event->phase() == Qt::ScrollEnd) {
        _wheelX = 0;
        _wheelPaged = false;
    }
    const qreal steps = delta.y() / qreal(kNotch);
    // Ctrl zooms a long picture; otherwise a notch scrolls it 80 px, a negative delta moving down
    // the picture.
    if (isLong() && !(event->modifiers() & Qt::ControlModifier)) {
        scrollBy(-steps * kScrollPerNotch);
        return;
    }
    // Zoom is exponential in notches: two notches up give 1.15² ≈ 1.32 times, then setScale clamps
    // to 0.5–5.
    setScale(_scale * std::pow(1.15, steps));
}

void ZoomableImage::mousePressEvent(QMouseEvent* event) {
    _pressed = true;
    _dragged = false;
    _swiping = false;
    // Start point, pan and scroll are kept so each move is applied as the total from the press
    // rather than accumulated steps.
    _pressAt = event->position();
    _offsetAtPress = _offset;
    _scrollAtPress = _scroll;
}

void ZoomableImage::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed) {
        return;
    }
    const QPointF delta = event->position() - _pressAt;
    // Whether the drag swipes or pans is decided once, when the slop is first passed, and holds
    // for the rest of the drag.
    if (!_dragged && delta.manhattanLength() > kDragSlop) {
        _dragged = true;
        _swiping = _pageable && !isZoomed() && std::abs(delta.x()) > std::abs(delta.y());
    }
    if (!_dragged) {
        return;
    }
    if (_swiping) {
        _swipe = delta.x();
    } else if (isLong()) {
        // A long picture pans sideways only while zoomed; vertical dragging scrolls, clamped to
        // the range.
        _offset.setX(isZoomed() ? _offsetAtPress.x() + delta.x() : 0);
        _scroll = std::clamp(_scrollAtPress - delta.y(), 0.0, maxScroll());
    } else {
        _offset = _offsetAtPress + delta;
    }
    update();
}

void ZoomableImage::mouseReleaseEvent(QMouseEvent*) {
    if (!_pressed) {
        return;
    }
    _pressed = false;
    if (_dragged) {
        if (_swiping) {
            _swiping = false;
            const qreal moved = _swipe;
            _swipe = 0;
            update();
            // Pages only past a fifth of the width, 100 px in a 500 px widget; a drag to the left
            // asks for the next picture. Shorter swipes snap back because _swipe is already
            // cleared.
            if (std::abs(moved) > width() * kSwipeShare) {
                emit pageRequested(moved < 0 ? 1 : -1);
            }
        }
        // Any drag, swipe or not, ends without a tap.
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
    // Clearing _pressed makes the release that follows a double click return early, so it
    // schedules no tap.
    _pressed = false;
    reset();
}

void ZoomableImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width or window height changes fittedHeight and isLong, so the scroll is clamped to
    // the new range.
    _scroll = std::clamp(_scroll, 0.0, maxScroll());
}
