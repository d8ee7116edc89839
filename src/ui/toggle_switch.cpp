/*
 * Paints a switch whose thumb position and track colour both follow _position, from 0 (off) to 1
 * (on). A click flips the state and animates _position from wherever it is; a state set from code
 * jumps straight to the end. When disabled, the track is drawn at 38 % alpha.
 */
#include "ui/toggle_switch.h"

#include <QPainter>
#include <QVariantAnimation>

#include "theme/theme.h"
#include "ui/focus_ring.h"
#include "ui/motion.h"

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent), _anim(new QVariantAnimation(this)) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // A click does not take focus; only Tab does.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this);
    _anim->setDuration(Motion::kPropertyMs);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _position = v.toReal();
        update();
    });
}

QSize ToggleSwitch::sizeHint() const {
    return QSize(51, 31);
}

// Qt calls this for setChecked from code but not from within nextCheckState, so a click still
// animates.
void ToggleSwitch::checkStateSet() {
    // Set from code: jump, so a restored setting does not animate.
    _anim->stop();
    _position = isChecked() ? 1 : 0;
    update();
}

void ToggleSwitch::nextCheckState() {
    QAbstractButton::nextCheckState();
    // The base flips the state first, so isChecked() already holds the new value here.
    animateTo(isChecked());
}

void ToggleSwitch::animateTo(bool on) {
    _anim->stop();
    // Starting from the current _position lets a second click mid-way reverse smoothly from there.
    _anim->setStartValue(_position);
    _anim->setEndValue(on ? 1.0 : 0.0);
    Motion::start(_anim);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal r = track.height() / 2;
    const QColor off = t.switchControl.trackOff;
    const QColor on = t.switchControl.trackOn;
    // A linear blend per channel: at _position 0.5 the track is halfway between trackOff and
    // trackOn.
    const QColor mix = QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * _position,
                                        off.greenF() + (on.greenF() - off.greenF()) * _position,
                                        off.blueF() + (on.blueF() - off.blueF()) * _position);
    p.setPen(Qt::NoPen);
    // Disabled, it is fainter but still on or off: a switch held while work runs must not read as off.
    QColor fill = mix;
    if (!isEnabled()) {
        fill.setAlphaF(0.38);
    }
    p.setBrush(fill);
    p.drawRoundedRect(track, r, r);
    const qreal d = track.height() - 4;
    // The thumb is 4 px smaller than the track and leaves 2 px on each side. At 51 × 31 the track
    // is 49 × 29, d is 25, and x runs from 3 to 23.
    const qreal x = track.left() + 2 + (track.width() - d - 4) * _position;
    p.setBrush(t.shadow);
    // The shadow is the same circle 1 px lower, drawn first so the thumb covers all but its lower
    // edge.
    p.drawEllipse(QRectF(x, track.top() + 3, d, d));
    p.setBrush(t.switchControl.thumb);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    FocusRing::paint(p, this, height() / 2.0);
}
