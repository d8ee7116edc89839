/*
 * Draws a round call-screen button whose disc diameter is its size times a press scale times a
 * separate pulse scale. Press and release drive a 100 ms animation of the press scale through
 * animateTo, and each animated value repaints the button. setLook and setPulse store new colours
 * or a new pulse and repaint. The action runs on a left release inside the button or from the
 * focus ring's tap, and both paths call a copy of the callback.
 */
#include "pages/calls/animated_press_button.h"
#include "ui/focus_ring.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

AnimatedPressButton::AnimatedPressButton(int size, QWidget* parent)
    : QWidget(parent), _size(size), _ctrl(new QVariantAnimation(this)) {
    // Room for the 1.2 pulse.
    const int room = static_cast<int>(size * 1.25);
    setFixedSize(room, room);
    setCursor(Qt::PointingHandCursor);
    FocusRing::tapTarget(
        this,
        [this] {
            if (_onTap) {
                auto onTap = _onTap;  // the action may delete this button
                onTap();
            }
        },
        // Round, as the disc is: the mark goes round the room the pulse grows into.
        room / 2.0);
    _ctrl->setDuration(100);
    _ctrl->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_ctrl, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _scale = v.toReal();
        update();
    });
}

void AnimatedPressButton::setLook(CallGlyph glyph, QColor disc, QColor icon) {
    _glyph = glyph;
    _disc = disc;
    _icon = icon;
    update();
}

void AnimatedPressButton::setPulse(qreal scale) {
    _pulse = scale;
    update();
}

void AnimatedPressButton::animateTo(qreal scale) {
    // The animation starts from the current scale, so a release during the shrink grows back from
    // wherever the press had got to, with no jump.
    _ctrl->stop();
    _ctrl->setStartValue(_scale);
    _ctrl->setEndValue(scale);
    _ctrl->start();
}

void AnimatedPressButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // For example, size 64 pressed to 0.85 with a pulse of 1.2 gives a disc about 65.3 pixels
    // across.
    const qreal d = _size * _scale * _pulse;
    const QPointF c = rect().center() + QPointF(0.5, 0.5);
    const QRectF disc(c.x() - d / 2, c.y() - d / 2, d, d);
    p.setPen(Qt::NoPen);
    // A disabled button keeps its disc colour at a third of its alpha, and its icon at 0.4 opacity
    // below.
    p.setBrush(isEnabled() ? _disc : QColor(_disc.red(), _disc.green(), _disc.blue(), _disc.alpha() / 3));
    p.drawEllipse(disc);
    // The icon box is half the disc, so the icon shrinks and pulses with it.
    const qreal i = d / 2;
    QColor icon = _icon;
    if (!isEnabled()) {
        icon.setAlphaF(0.4);
    }
    paintCallGlyph(p, _glyph, QRectF(c.x() - i / 2, c.y() - i / 2, i, i), icon);
}

void AnimatedPressButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        animateTo(0.85);
    }
}

void AnimatedPressButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    animateTo(1.0);
    // The disc grows back in every case; the action runs only when the release is inside the
    // widget and a callback is set.
    if (rect().contains(event->position().toPoint()) && _onTap) {
        auto onTap = _onTap;  // the action may delete this button
        onTap();
    }
}

void AnimatedPressButton::changeEvent(QEvent* event) {
    // Painting depends on isEnabled, so a change of enabled state needs a repaint.
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
    QWidget::changeEvent(event);
}
