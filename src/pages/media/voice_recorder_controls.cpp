/*
 * Paints the recorder sheet's three button kinds by hand: effect chips, the round record button
 * and pill buttons. Each one tracks the focus ring, keeps the ring's band free at its edges and
 * paints the ring last, over its own drawing. Sizes come from the constants below, and theme
 * colours are read on every paint, so a theme change shows on the next repaint.
 */
#include "pages/media/voice_recorder_controls.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "theme/theme.h"
#include "ui/focus_ring.h"
#include "ui/spinner.h"

namespace {

// Chip circle diameter, symbol square, gap and label height in pixels; a chip's height is these
// plus the focus band above and below.
constexpr int kChipCircle = 50;
constexpr int kChipSymbol = 24;
constexpr int kChipLabelGap = 3;
constexpr int kChipLabel = 15;
// Inside the 84 x 84 record button this leaves 6 px on each side for the shadow rings.
constexpr int kRecordDiameter = 72;
constexpr int kPillHeight = 40;
constexpr int kPillSymbol = 18;
// Padding at both ends of a pill and the gap between its symbol and its text.
constexpr int kPillPadH = 18;
constexpr int kPillGap = 6;

QFont sizedFont(int pixels, int weight) {
    QFont f;
    f.setPixelSize(pixels);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

}  // namespace

VoiceEffectChip::VoiceEffectChip(MediaGlyph glyph, const QString& label, QWidget* parent)
    : QAbstractButton(parent), _glyph(glyph) {
    FocusRing::track(this);
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // The size is fixed once, from the focus band as it is at construction.
    setFixedSize(sizeHint());
}

QSize VoiceEffectChip::sizeHint() const {
    const int band = FocusRing::band(this);
    // The width is always 64; the height is band + 50 + 3 + 15 + band, so 68 plus twice the band.
    return {64, band + kChipCircle + kChipLabelGap + kChipLabel + band};
}

void VoiceEffectChip::setSelected(bool selected) {
    if (_selected != selected) {
        _selected = selected;
        update();
    }
}

void VoiceEffectChip::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int band = FocusRing::band(this);
    // Centred across the chip, starting just under the band, and inset by 1 px so the unselected
    // chip's 1.5 px outline stays inside the 50 px square.
    const QRectF circle((width() - kChipCircle) / 2.0 + 1, band + 1, kChipCircle - 2, kChipCircle - 2);
    if (_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.primary);
    } else {
        p.setPen(QPen(t.outlineVariant, 1.5));
        p.setBrush(MediaPaint::faded(t.onSurface, 0.05));
    }
    p.drawEllipse(circle);
    const QRectF symbol(circle.center().x() - kChipSymbol / 2.0, circle.center().y() - kChipSymbol / 2.0,
                        kChipSymbol, kChipSymbol);
    MediaPaint::glyph(p, _glyph, symbol, _selected ? t.onPrimary : t.onSurfaceVariant);
    p.setFont(sizedFont(11, _selected ? 600 : 400));
    p.setPen(_selected ? t.primary : t.onSurfaceVariant);
    p.drawText(QRectF(band, band + kChipCircle + kChipLabelGap, width() - 2 * band, kChipLabel),
               Qt::AlignHCenter | Qt::AlignTop, text());
    // The ring gets corner radius 12 around the whole chip.
    FocusRing::paint(p, this, 12);
}

VoiceRecordButton::VoiceRecordButton(QWidget* parent) : QAbstractButton(parent) {
    FocusRing::track(this);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void VoiceRecordButton::setRecording(bool recording) {
    if (_recording != recording) {
        _recording = recording;
        update();
    }
}

void VoiceRecordButton::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = _recording ? t.error : t.primary;
    const QPointF c(width() / 2.0, height() / 2.0);
    // A soft shadow: rings of the fill fading outwards.
    for (int i = 6; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(MediaPaint::faded(fill, 0.05));
        p.drawEllipse(c + QPointF(0, 2), kRecordDiameter / 2.0 + i, kRecordDiameter / 2.0 + i);
    }
    p.setBrush(fill);
    p.drawEllipse(c, kRecordDiameter / 2.0, kRecordDiameter / 2.0);
    // The stop symbol is drawn smaller than the microphone.
    const qreal s = _recording ? 28 : 32;
    MediaPaint::glyph(p, _recording ? MediaGlyph::Stop : MediaGlyph::Microphone,
                      QRectF(c.x() - s / 2, c.y() - s / 2, s, s), _recording ? t.onError : t.onPrimary);
    // A radius of half the shorter side makes the focus ring a circle.
    FocusRing::paint(p, this, std::min(width(), height()) / 2.0);
}

VoicePillButton::VoicePillButton(bool filled, QWidget* parent)
    : QAbstractButton(parent), _filled(filled), _spinner(new Spinner(kPillSymbol, 2, this)) {
    FocusRing::track(this);
    setCursor(Qt::PointingHandCursor);
    _spinner->hide();
}

void VoicePillButton::setFace(MediaGlyph glyph, const QString& label) {
    _glyph = glyph;
    setText(label);
    // The size hint depends on the text width, so the layout is told to ask again.
    updateGeometry();
    update();
}

void VoicePillButton::setBusy(bool busy) {
    _spinner->setVisible(busy);
}

QSize VoicePillButton::sizeHint() const {
    // Uses the same 14 px bold font as paintEvent, so the text fits: width = 36 + 18 + 6 + the
    // text's advance.
    const int textWidth = QFontMetrics(sizedFont(14, 700)).horizontalAdvance(text());
    return {kPillPadH * 2 + kPillSymbol + kPillGap + textWidth, kPillHeight};
}

void VoicePillButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // The spinner's colour is chosen to stand out against the pill's fill: onPrimary on a filled
    // pill, primary on an outlined one.
    _spinner->setColor(_filled ? Theme::of(this).onPrimary : Theme::of(this).primary);
    _spinner->move(kPillPadH, (height() - kPillSymbol) / 2);
}

void VoicePillButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The drawing's alpha depends on the enabled state, so a change needs a repaint.
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
}

void VoicePillButton::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal alpha = isEnabled() ? 1.0 : 0.45;
    // Inset by half the 1.5 px pen, so the outline is not clipped at the edges.
    const QRectF pill = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    // A radius of half the height gives fully round ends.
    const qreal r = pill.height() / 2;
    QColor ink;
    if (_filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(MediaPaint::faded(t.primary, alpha));
        ink = MediaPaint::faded(t.onPrimary, alpha);
    } else {
        p.setPen(QPen(MediaPaint::faded(t.outline, alpha), 1.5));
        p.setBrush(Qt::NoBrush);
        ink = MediaPaint::faded(t.primary, alpha);
    }
    p.drawRoundedRect(pill, r, r);
    const QRectF symbol(kPillPadH, (height() - kPillSymbol) / 2.0, kPillSymbol, kPillSymbol);
    // While busy, the spinner stands in for the symbol; the label is still drawn.
    if (_spinner->isHidden()) {
        MediaPaint::glyph(p, _glyph, symbol, ink);
    }
    p.setFont(sizedFont(14, 700));
    p.setPen(ink);
    // The text box runs from the symbol's right edge plus the gap to the right padding.
    p.drawText(
        QRectF(symbol.right() + kPillGap, 0, width() - symbol.right() - kPillGap - kPillPadH, height()),
        Qt::AlignLeft | Qt::AlignVCenter, text());
    FocusRing::paint(p, this, height() / 2.0);
}
