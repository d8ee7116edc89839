/*
 * A self-dismissing status capsule placed over a host near its top. It sizes itself to its
 * message, slides and fades in over Motion::kCapsuleMs, and after kCapsuleDisplayMs animates back
 * out and then calls onDismiss. Its colours and a blurred copy of what lies behind are taken once,
 * at construction. _progress, driven by one animation, feeds both place() (the slide) and
 * paintEvent (the opacity). A tap dismisses with the exit animation; an upward fling calls
 * onDismiss at once.
 */
#include "ui/top_capsule.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

#include "theme/theme.h"
#include "ui/backdrop_blur.h"
#include "ui/motion.h"
#include "ui/ui_clock.h"

namespace {

constexpr int kPadH = 16;
constexpr int kPadV = 12;
constexpr int kIconSize = 20;
constexpr int kGap = 12;
constexpr qreal kRadius = 100;
constexpr qreal kBlurSigma = 12;
// Vertical travel in px beyond which a press counts as a drag rather than a tap.
constexpr qreal kDragSlop = 8;

QFont messageFont() {
    QFont f;
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    return f;
}

}  // namespace

TopCapsule::TopCapsule(const QString& message, Icon icon, const QColor& color, bool dark,
                       std::function<void(TopCapsule*)> onDismiss, QWidget* host)
    : _message(message),
      _icon(icon),
      _color(color),
      _dark(dark),
      _onDismiss(std::move(onDismiss)),
      _host(host),
      _anim(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("topCapsule"));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    // The look is fixed when the capsule is made: a later change of theme does not alter it.
    const ThemeTokens& t = Theme::of(host);
    _fill = color;
    // The status colour is made partly see-through so the blurred backdrop shows: 80 % opaque on
    // dark, 70 % on light.
    _fill.setAlphaF(dark ? 0.8 : 0.7);
    _border = t.status.capsuleBorder;
    _shadow = t.status.capsuleShadow;
    _onStatus = t.status.onStatus;

    _anim->setStartValue(0.0);
    _anim->setEndValue(1.0);
    _anim->setDuration(Motion::kCapsuleMs);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _progress = v.toReal();
        place();
        update();
    });
    // Placed before the backdrop is taken, since captureBackdrop reads x, width and height.
    place();
    captureBackdrop();
    animateTo(1.0);
    // The display timer starts together with the entrance animation; a tap can dismiss sooner.
    UiClock::current().singleShot(Motion::kCapsuleDisplayMs, this, [this] { dismiss(); });
}

QColor TopCapsule::fillColor() const {
    return _fill;
}

QColor TopCapsule::borderColor() const {
    return _border;
}

// Breaks the message into at most kMaxLines lines of the given width. The line that reaches the
// limit takes all the remaining text, with whitespace collapsed, elided at the right. A width of 0
// or less gives no lines.
QStringList TopCapsule::layoutLines(int width) const {
    QStringList lines;
    if (width <= 0) {
        return lines;
    }
    const QFont font = messageFont();
    const QFontMetrics fm(font);
    QTextLayout layout(_message, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (lines.size() == kMaxLines - 1) {
            // The last allowed line takes the rest of the text, elided.
            QString rest = _message.mid(line.textStart()).simplified();
            lines << fm.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Trimmed so the space at a break neither indents nor trails a line.
        lines << _message.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList TopCapsule::shownLines() const {
    return layoutLines(width() - 2 * kPadH - kIconSize - kGap);
}

int TopCapsule::heightForTextWidth(int width) const {
    // Empty text still counts as one line, and the icon sets the floor: one line shorter than the
    // 20 px icon gives 20 + 2 × 12 = 44.
    const int lines = std::max<int>(1, static_cast<int>(layoutLines(width).size()));
    return std::max(kIconSize, lines * QFontMetrics(messageFont()).lineSpacing()) + 2 * kPadV;
}

void TopCapsule::place() {
    if (!_host) {
        return;
    }
    // As wide as its message needs within the strip 48 px from each edge, and centred in it: only the
    // capsule takes clicks, and what lies beside a short one (a bar's actions) stays in reach.
    const int strip = std::max(0, _host->width() - 2 * kSideMargin);
    // chrome covers the padding, the icon and the gap, plus 2 px for the 1 px inset on each side
    // that paintEvent draws within; the +1 on natural absorbs rounding of the advance.
    const int chrome = 2 * kPadH + kIconSize + kGap + 2;
    const int natural = QFontMetrics(messageFont()).horizontalAdvance(_message) + 1;
    const int w = std::min(strip, natural + chrome);
    // A message wider than the strip allows wraps within w, up to kMaxLines lines.
    const int h = heightForTextWidth(w - 2 * kPadH - kIconSize - kGap);
    const qreal slide =
        Motion::kCapsuleSlideFrom * (1.0 - Motion::capsuleSlideCurve().valueForProgress(_progress));
    resize(w, h);
    // Centred in the strip; vertically at kTopMargin plus the slide offset.
    move(kSideMargin + (strip - w) / 2, kTopMargin + qRound(slide * h));
}

void TopCapsule::captureBackdrop() {
    if (!_host || _host->width() <= 0) {
        return;
    }
    // What lies behind the capsule's resting place, taken before the capsule is drawn over it.
    const QRect resting(x(), kTopMargin, width(), height());
    _backdrop = blurImage(_host->grab(resting).toImage(), kBlurSigma);
}

void TopCapsule::animateTo(qreal end) {
    _anim->stop();
    // Starts from the current _progress, so a dismiss during the entrance reverses from where the
    // capsule is.
    _anim->setStartValue(_progress);
    _anim->setEndValue(end);
    Motion::start(_anim);
}

void TopCapsule::dismiss() {
    // A timer and a tap can both dismiss; the second call returns here, so the exit animation and
    // its delayed onDismiss are started only once from this method.
    if (_dismissing) {
        return;
    }
    _dismissing = true;
    animateTo(0.0);
    // onDismiss waits out the exit animation before it runs.
    UiClock::current().singleShot(Motion::kCapsuleMs, this, [this] {
        if (_onDismiss) {
            _onDismiss(this);
        }
    });
}

void TopCapsule::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(Motion::capsuleFadeCurve().valueForProgress(_progress));
    // Insets 1 px for the border stroke, and 5 px at the bottom to leave room for the shadow
    // copies shifted down 2 to 4 px.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -5);
    QPainterPath stadium;
    // Capping the radius at half the height makes both ends full semicircles; kRadius binds only
    // above a height of 200 px.
    stadium.addRoundedRect(box, std::min(kRadius, box.height() / 2), std::min(kRadius, box.height() / 2));
    // Shadow: black 15 %, offset (0, 4), soft edge.
    for (int i = 0; i < 3; ++i) {
        QColor c = _shadow;
        c.setAlphaF(_shadow.alphaF() / (i + 1));
        p.fillPath(stadium.translated(0, 2 + i), c);
    }
    p.save();
    // The backdrop is stretched into the box, clipped to the stadium, and tinted by the
    // translucent fill.
    p.setClipPath(stadium);
    if (!_backdrop.isNull()) {
        p.drawImage(box, _backdrop);
    }
    p.fillPath(stadium, _fill);
    p.restore();
    p.setPen(QPen(_border, 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(stadium);

    const QRectF iconBox(box.left() + kPadH, box.center().y() - kIconSize / 2.0, kIconSize, kIconSize);
    Icons::paint(p, _icon, iconBox, _onStatus);
    p.setPen(_onStatus);
    p.setFont(messageFont());
    const QStringList lines = shownLines();
    const int lh = QFontMetrics(messageFont()).lineSpacing();
    // Centres the block of lines on the box: with two lines, the first starts one line spacing
    // above the centre.
    qreal y = box.center().y() - lines.size() * lh / 2.0;
    const qreal x = iconBox.right() + kGap;
    for (const QString& line : lines) {
        p.drawText(QRectF(x, y, box.right() - kPadH - x, lh), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lh;
    }
}

void TopCapsule::mousePressEvent(QMouseEvent* event) {
    // A set _pressAt marks a press in progress; move and release events without one are ignored.
    _pressAt = event->position();
    _lastPos = event->position();
    _dragClock.start();
    _lastTime = 0;
    _velocityY = 0;
    _dragging = false;
}

void TopCapsule::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressAt) {
        return;
    }
    if (std::abs(event->position().y() - _pressAt->y()) > kDragSlop) {
        _dragging = true;
    }
    const qint64 now = _dragClock.elapsed();
    // dt is at least 1 ms, so two events in the same millisecond never divide by zero. The
    // velocity is in px per ms, from the last move only.
    const qreal dt = std::max<qint64>(1, now - _lastTime);
    _velocityY = (event->position().y() - _lastPos.y()) / dt;
    _lastPos = event->position();
    _lastTime = now;
}

void TopCapsule::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressAt) {
        return;
    }
    const bool dragged = _dragging;
    const qreal moved = event->position().y() - _pressAt->y();
    _pressAt.reset();
    _dragging = false;
    // A press that stayed within the slop is a tap, and dismisses with the exit animation.
    if (!dragged) {
        dismiss();
        return;
    }
    // An upward fling removes the capsule at once; a downward or motionless drag does nothing.
    if (_velocityY < 0 && moved < 0) {
        // Called directly, skipping the exit animation.
        if (_onDismiss) {
            _onDismiss(this);
        }
    }
}
