/*
 * Draws a ring arc in one of two ways. While no progress is set, it is a 270° arc whose start
 * turns clockwise once per second, driven by a looping animation. Otherwise it sweeps clockwise
 * from twelve o'clock by the given fraction. The animation runs only while the widget is shown and
 * no progress is set; showEvent, hideEvent and setProgress keep it that way.
 */
#include "ui/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

#include "theme/theme.h"

Spinner::Spinner(int diameter, qreal stroke, QWidget* parent)
    : QWidget(parent), _diameter(diameter), _stroke(stroke), _spin(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("spinner"));
    _spin->setStartValue(0.0);
    _spin->setEndValue(360.0);
    _spin->setDuration(1000);
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _angle = v.toReal();
        update();
    });
}

void Spinner::setProgress(std::optional<qreal> progress) {
    _progress = progress;
    if (progress) {
        _spin->stop();
    } else if (isVisible()) {
        _spin->start();
    }
    update();
}

void Spinner::setColor(const QColor& color) {
    _color = color;
    update();
}

QSize Spinner::sizeHint() const {
    return QSize(_diameter, _diameter);
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_progress) {
        _spin->start();
    }
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _spin->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The diameter is the widget's short side (capped at _diameter) less one stroke, so the pen
    // stays inside: 24 with a 2.5 stroke gives 21.5.
    const qreal d = std::min<qreal>(std::min(width(), height()), _diameter) - _stroke;
    const QRectF r(QPointF((width() - d) / 2, (height() - d) / 2), QSizeF(d, d));
    p.setPen(QPen(_color.value_or(Theme::of(this).primary), _stroke, Qt::SolidLine, Qt::RoundCap));
    if (_progress) {
        // A negative span draws clockwise: 0.25 gives -1440, a quarter ring ending at three
        // o'clock. Values outside 0..1 are clamped.
        p.drawArc(r, 90 * 16, -qRound(std::clamp<qreal>(*_progress, 0, 1) * 360 * 16));
    } else {
        p.drawArc(r, qRound(-_angle * 16), 270 * 16);
    }
}
