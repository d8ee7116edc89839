/*
 * Draws every security glyph as strokes in one colour inside a square, and builds the small
 * widgets of the PIN and security screens on that drawing. SecurityGlyphs::paint is the single
 * drawing path: SecurityGlyphView, PadKey's backspace key and icon() all go through it, so a
 * change to a glyph shows everywhere at once. PinDots and PadKey read the theme at each paint, so
 * a theme change appears on their next repaint.
 */
#include "pages/security/security_widgets.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include "theme/theme.h"

// Fits the largest square in box, centred, and places each point by unit coordinates through at().
// The stroke is a twelfth of that side, but at least 1.2 px. For a 24×40 box, s is 24, the square
// spans y 8 to 32 and the pen is 2 px wide. save() and restore() leave the caller's painter as it
// was.
void SecurityGlyphs::paint(QPainter& p, SecurityGlyph glyph, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    const qreal w = std::max<qreal>(1.2, s / 12);
    QPen pen(color, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF b(c.x() - s / 2, c.y() - s / 2, s, s);
    auto at = [&](qreal x, qreal y) { return QPointF(b.left() + x * s, b.top() + y * s); };
    switch (glyph) {
        case SecurityGlyph::Lock:
        // The shackle arc runs clockwise from its left end over the top. Lock adds the right leg
        // down to the body; OpenLock leaves that leg off, so the shackle stays open.
        case SecurityGlyph::OpenLock: {
            p.drawRoundedRect(QRectF(at(0.2, 0.45), at(0.8, 0.9)), s * 0.08, s * 0.08);
            QPainterPath shackle;
            shackle.moveTo(at(0.32, 0.45));
            shackle.lineTo(at(0.32, 0.3));
            shackle.arcTo(QRectF(at(0.32, 0.1), at(0.68, 0.46)), 180, -180);
            if (glyph == SecurityGlyph::Lock) {
                shackle.lineTo(at(0.68, 0.45));
            }
            p.drawPath(shackle);
            // The brush is set only after the outlines are drawn, so only the keyhole dot is
            // filled.
            p.setBrush(color);
            p.drawEllipse(at(0.5, 0.66), s * 0.04, s * 0.04);
            break;
        }
        case SecurityGlyph::Fingerprint:
            // Four arcs share a centre lowered by 0.05 of the side, with radii from 0.12 to 0.42
            // of it. Angles are in sixteenths of a degree, so each ring starts at 20° and sweeps
            // 12.5° more than the one inside it, from 140° up to 177.5°.
            for (int i = 0; i < 4; ++i) {
                const qreal r = s * (0.12 + 0.1 * i);
                p.drawArc(QRectF(c.x() - r, c.y() - r + s * 0.05, 2 * r, 2 * r), 20 * 16, 140 * 16 + i * 200);
            }
            p.drawLine(at(0.5, 0.5), at(0.5, 0.8));
            break;
        case SecurityGlyph::Backspace: {
            QPainterPath path;
            path.moveTo(at(0.08, 0.5));
            path.lineTo(at(0.3, 0.22));
            path.lineTo(at(0.92, 0.22));
            path.lineTo(at(0.92, 0.78));
            path.lineTo(at(0.3, 0.78));
            path.closeSubpath();
            p.drawPath(path);
            p.drawLine(at(0.48, 0.38), at(0.72, 0.62));
            p.drawLine(at(0.72, 0.38), at(0.48, 0.62));
            break;
        }
        case SecurityGlyph::Key:
            p.drawEllipse(QRectF(at(0.1, 0.3), at(0.5, 0.7)));
            p.drawLine(at(0.5, 0.5), at(0.9, 0.5));
            p.drawLine(at(0.78, 0.5), at(0.78, 0.68));
            p.drawLine(at(0.9, 0.5), at(0.9, 0.64));
            break;
        case SecurityGlyph::Shield: {
            QPainterPath path;
            path.moveTo(at(0.5, 0.08));
            path.lineTo(at(0.85, 0.22));
            path.cubicTo(at(0.85, 0.6), at(0.7, 0.8), at(0.5, 0.92));
            path.cubicTo(at(0.3, 0.8), at(0.15, 0.6), at(0.15, 0.22));
            path.closeSubpath();
            p.drawPath(path);
            break;
        }
        case SecurityGlyph::Backup:
        case SecurityGlyph::Archive:
            p.drawRoundedRect(QRectF(at(0.12, 0.25), at(0.88, 0.85)), s * 0.06, s * 0.06);
            p.drawLine(at(0.12, 0.4), at(0.88, 0.4));
            p.drawLine(at(0.5, 0.5), at(0.5, 0.75));
            p.drawLine(at(0.4, 0.6), at(0.5, 0.5));
            p.drawLine(at(0.6, 0.6), at(0.5, 0.5));
            break;
        case SecurityGlyph::Block:
            p.drawEllipse(QRectF(at(0.12, 0.12), at(0.88, 0.88)));
            p.drawLine(at(0.25, 0.25), at(0.75, 0.75));
            break;
        case SecurityGlyph::Delete:
            p.drawLine(at(0.15, 0.25), at(0.85, 0.25));
            p.drawLine(at(0.4, 0.25), at(0.42, 0.12));
            p.drawLine(at(0.6, 0.25), at(0.58, 0.12));
            p.drawRoundedRect(QRectF(at(0.25, 0.25), at(0.75, 0.9)), s * 0.05, s * 0.05);
            break;
        case SecurityGlyph::Timer:
            p.drawEllipse(QRectF(at(0.15, 0.2), at(0.85, 0.9)));
            p.drawLine(at(0.5, 0.55), at(0.5, 0.35));
            p.drawLine(at(0.4, 0.1), at(0.6, 0.1));
            break;
        case SecurityGlyph::Warning: {
            QPainterPath path;
            path.moveTo(at(0.5, 0.1));
            path.lineTo(at(0.92, 0.86));
            path.lineTo(at(0.08, 0.86));
            path.closeSubpath();
            p.drawPath(path);
            p.drawLine(at(0.5, 0.38), at(0.5, 0.6));
            p.drawPoint(at(0.5, 0.74));
            break;
        }
        case SecurityGlyph::Edit:
            p.drawLine(at(0.2, 0.8), at(0.75, 0.25));
            p.drawLine(at(0.2, 0.8), at(0.18, 0.9));
            p.drawLine(at(0.65, 0.15), at(0.85, 0.35));
            break;
        case SecurityGlyph::Pin:
            // The dots need a filled brush. It goes back to none before the frame is drawn,
            // because a filled frame drawn afterwards would cover them.
            for (int i = 0; i < 3; ++i) {
                p.setBrush(color);
                p.drawEllipse(at(0.25 + 0.25 * i, 0.5), s * 0.06, s * 0.06);
            }
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(at(0.06, 0.28), at(0.94, 0.72)), s * 0.1, s * 0.1);
            break;
        case SecurityGlyph::Check:
            p.drawLine(at(0.18, 0.52), at(0.42, 0.75));
            p.drawLine(at(0.42, 0.75), at(0.84, 0.28));
            break;
        case SecurityGlyph::Eye:
        case SecurityGlyph::EyeOff: {
            QPainterPath path;
            path.moveTo(at(0.06, 0.5));
            path.quadTo(at(0.5, 0.05), at(0.94, 0.5));
            path.quadTo(at(0.5, 0.95), at(0.06, 0.5));
            p.drawPath(path);
            p.drawEllipse(at(0.5, 0.5), s * 0.12, s * 0.12);
            if (glyph == SecurityGlyph::EyeOff) {
                p.drawLine(at(0.15, 0.15), at(0.85, 0.85));
            }
            break;
        }
        case SecurityGlyph::Copy:
            p.drawRoundedRect(QRectF(at(0.3, 0.3), at(0.85, 0.88)), s * 0.06, s * 0.06);
            p.drawPolyline(QPolygonF({at(0.15, 0.7), at(0.15, 0.12), at(0.68, 0.12)}));
            break;
        case SecurityGlyph::Chevron:
            p.drawPolyline(QPolygonF({at(0.38, 0.22), at(0.64, 0.5), at(0.38, 0.78)}));
            break;
        case SecurityGlyph::Restart:
            // An open circle whose end carries an arrow head, turning back to its start.
            p.drawArc(QRectF(at(0.16, 0.2), at(0.84, 0.88)), 110 * 16, 290 * 16);
            p.drawPolyline(QPolygonF({at(0.2, 0.1), at(0.38, 0.24), at(0.22, 0.4)}));
            break;
        case SecurityGlyph::LockReset:
            // As with Restart, this is a circle with a gap (300° drawn from 120°) and an arrow
            // head near the gap, here around a small padlock body and shackle.
            p.drawArc(QRectF(at(0.08, 0.08), at(0.92, 0.92)), 120 * 16, 300 * 16);
            p.drawPolyline(QPolygonF({at(0.12, 0.1), at(0.26, 0.22), at(0.1, 0.32)}));
            p.drawRoundedRect(QRectF(at(0.34, 0.5), at(0.66, 0.74)), s * 0.04, s * 0.04);
            p.drawArc(QRectF(at(0.4, 0.34), at(0.6, 0.6)), 0, 180 * 16);
            break;
        case SecurityGlyph::Help: {
            p.drawEllipse(QRectF(at(0.1, 0.1), at(0.9, 0.9)));
            QPainterPath hook;
            hook.moveTo(at(0.36, 0.4));
            hook.arcTo(QRectF(at(0.36, 0.26), at(0.64, 0.5)), 180, -240);
            hook.lineTo(at(0.5, 0.6));
            p.drawPath(hook);
            p.drawPoint(at(0.5, 0.74));
            break;
        }
    }
    p.restore();
}

// Renders into a pixmap twice the requested size with a device pixel ratio of 2, so the painting
// stays in logical units. For example, size 20 gives a 40×40 pixmap drawn as a 20×20 box. The
// transparent fill leaves only the strokes.
QIcon SecurityGlyphs::icon(SecurityGlyph glyph, int size, const QColor& color) {
    constexpr qreal kRatio = 2.0;
    QPixmap pixmap(QSize(size, size) * kRatio);
    pixmap.setDevicePixelRatio(kRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paint(p, glyph, QRectF(0, 0, size, size), color);
    p.end();
    return QIcon(pixmap);
}

SecurityGlyphView::SecurityGlyphView(SecurityGlyph glyph, int size, QColor color, QWidget* parent)
    : QWidget(parent), _glyph(glyph), _color(color) {
    setFixedSize(size, size);
    // Mouse events pass through the glyph to the widget beneath it, so a glyph placed inside a
    // button or row doesn't swallow clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SecurityGlyphView::setGlyph(SecurityGlyph glyph, QColor color) {
    _glyph = glyph;
    _color = color;
    update();
}

void SecurityGlyphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    SecurityGlyphs::paint(p, _glyph, rect(), _color);
}

PinDots::PinDots(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pinDots"));
    setFixedSize(sizeHint());
}

// Six 14 px dots 16 px apart plus a margin give 6 × 30 + 16 = 196 px wide and 20 px high; the
// constructor fixes the widget to this size.
QSize PinDots::sizeHint() const {
    return {6 * (14 + 16) + 16, 20};
}

void PinDots::setFilled(int filled) {
    _filled = filled;
    update();
}

void PinDots::setShift(qreal dx) {
    _dx = dx;
    update();
}

void PinDots::paintEvent(QPaintEvent*) {
    const auto& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Each dot takes a 30 px step (a 14 px dot and a 16 px gap). The row is centred and the first
    // dot starts 8 px in, so at the 196 px width the dots sit at 16, 46 … 166, all moved by _dx
    // during the shake.
    const qreal total = 6 * 30;
    qreal x = (width() - total) / 2 + 8 + _dx;
    for (int i = 0; i < 6; ++i) {
        const QRectF dot(x, (height() - 14) / 2.0, 14, 14);
        // The first _filled dots take the primary colour. A count of 6 or more fills all of them;
        // zero or less fills none.
        if (i < _filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.primary);
        } else {
            p.setPen(QPen(withAlpha(t.onSurface, 0.4), 1));
            p.setBrush(withAlpha(t.onSurface, 0.2));
        }
        p.drawEllipse(dot);
        x += 30;
    }
}

PadKey::PadKey(int digit, QWidget* parent) : QAbstractButton(parent), _digit(digit) {
    // A negative digit names the key "pinBackspace"; any other digit gives "pinKey" followed by
    // the digit.
    setObjectName(digit >= 0 ? QStringLiteral("pinKey%1").arg(digit) : QStringLiteral("pinBackspace"));
    setFixedSize(72, 72);
    // Clicking a key doesn't take keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void PadKey::paintEvent(QPaintEvent*) {
    const auto& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_digit >= 0) {
        p.setPen(Qt::NoPen);
        // A digit key is a filled circle inset 1 px, which switches to secondaryContainer while
        // held down; the digit is drawn in 24 px medium weight.
        p.setBrush(isDown() ? t.secondaryContainer : t.inputFill);
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
        QFont f = t.titleLarge.font();
        f.setPixelSize(24);
        f.setWeight(QFont::Medium);
        p.setFont(f);
        p.setPen(t.onSurface);
        p.drawText(rect(), Qt::AlignCenter, QString::number(_digit));
    } else {
        // The backspace key draws no circle, only the glyph in a 22 px square at its centre.
        const QRectF glyph(width() / 2.0 - 11, height() / 2.0 - 11, 22, 22);
        SecurityGlyphs::paint(p, SecurityGlyph::Backspace, glyph, t.onSurface);
    }
}

// Gives the label the theme's small label font in capitals and its variant text colour, indented
// 20 px with 6 px below. The parent's theme is read once, at creation, so a later theme change
// doesn't restyle the label.
QWidget* sectionTitle(const QString& text, QWidget* parent) {
    // Capitals by the font, so the label keeps the catalogue's text and a change of language replaces it.
    auto* label = new QLabel(text, parent);
    const auto& t = Theme::of(parent);
    QFont font = t.labelSmall.font();
    font.setCapitalization(QFont::AllUppercase);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, t.onSurfaceVariant);
    label->setPalette(pal);
    label->setContentsMargins(20, 0, 0, 6);
    return label;
}
