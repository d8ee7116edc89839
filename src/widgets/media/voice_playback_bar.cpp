/*
 * Draws a one-row player bar for the voice message loaded in VoicePlayerService: play/pause, an
 * animated wave, the remaining time, four speed chips and a close cross, with a seek slider
 * beneath. The bar keeps no playback state of its own; it reads the service on every paint and hit
 * test and repaints when the service reports a change. Control rectangles come from the same
 * width-based functions in both painting and mouse handling, so what is drawn and what is clicked
 * stay aligned. Clicks act on release, while a press on the slider starts a seek drag.
 */
#include "widgets/media/voice_playback_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "services/voice_player_service.h"
#include "theme/theme.h"
#include "widgets/media/media_glyphs.h"

namespace {

constexpr int kPadH = 12;
constexpr int kPadTop = 6;
constexpr int kRowH = 34;
constexpr int kSliderH = 16;
constexpr int kGap = 8;
constexpr int kWaveW = 48;
constexpr int kWaveH = 22;
constexpr int kChipH = 22;
constexpr int kClose = 20;

QFont sized(const QFont& base, int px, int weight = QFont::Normal) {
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

}  // namespace

VoicePlaybackBar::VoicePlaybackBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("voicePlaybackBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&VoicePlayerService::instance(), &VoicePlayerService::changed, this, &VoicePlaybackBar::follow);
    follow();
}

QString VoicePlaybackBar::speedLabel(double speed) {
    // QString::number drops a trailing .0, so 1 becomes 1.0 while 1.5 stays 1.5.
    QString text = QString::number(speed);
    if (!text.contains(QLatin1Char('.'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QSize VoicePlaybackBar::sizeHint() const {
    // 6 + 34 + 16 + 4 gives a fixed height of 60; the width is only a suggestion, since the policy
    // expands horizontally.
    return {360, kPadTop + kRowH + kSliderH + 4};
}

void VoicePlaybackBar::follow() {
    const bool loaded = VoicePlayerService::instance().currentMessageId().has_value();
    if (loaded && _wave == nullptr) {
        // The wave lives as long as something is loaded, so switching voices keeps it moving.
        _wave = new QVariantAnimation(this);
        _wave->setStartValue(0.0);
        _wave->setEndValue(1.0);
        // One pass from 0 to 1 in 900 ms, repeated without end because the loop count is -1,
        // drives _phase.
        _wave->setDuration(900);
        _wave->setLoopCount(-1);
        connect(_wave, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _phase = v.toDouble();
            update();
        });
        _wave->start();
    } else if (!loaded && _wave != nullptr) {
        _wave->stop();
        _wave->deleteLater();
        _wave = nullptr;
        // The phase is reset so that a later voice starts its wave from the beginning.
        _phase = 0;
    }
    // The bar hides itself whenever nothing is loaded.
    setVisible(loaded);
    update();
}

QRect VoicePlaybackBar::playControl() const {
    return {kPadH, kPadTop, kRowH, kRowH};
}

QRect VoicePlaybackBar::closeControl() const {
    return {width() - kPadH - kClose, kPadTop + (kRowH - kClose) / 2, kClose, kClose};
}

QRect VoicePlaybackBar::speedChip(int index) const {
    const QFont f = sized(font(), 11, QFont::DemiBold);
    const QFontMetrics fm(f);
    int right = closeControl().left() - kGap;
    // Chips are laid out right to left from the close control, last speed first; each is as wide
    // as its label plus 14, with 4 between chips. An index outside 0 to 3 gives an empty
    // rectangle.
    for (int i = 3; i >= 0; --i) {
        const int w = fm.horizontalAdvance(speedLabel(kSpeeds[i])) + 14;
        const QRect chip(right - w, kPadTop + (kRowH - kChipH) / 2, w, kChipH);
        if (i == index) {
            return chip;
        }
        right = chip.left() - 4;
    }
    return {};
}

QRect VoicePlaybackBar::slider() const {
    return {kPadH, kPadTop + kRowH, width() - 2 * kPadH, kSliderH};
}

double VoicePlaybackBar::sliderValue() const {
    const VoicePlayerService& s = VoicePlayerService::instance();
    if (s.durationMs() <= 0) {
        return 0;
    }
    // Clamped so that a position reported past the end still draws the knob at the end.
    return std::clamp(static_cast<double>(s.positionMs()) / static_cast<double>(s.durationMs()), 0.0, 1.0);
}

QString VoicePlaybackBar::remainingText() const {
    const VoicePlayerService& s = VoicePlayerService::instance();
    // Whole seconds left, truncated: 63400 ms remaining gives 63 and so 01:03, and a negative
    // remainder shows 00:00.
    return MediaPaint::formatSeconds(std::clamp<qint64>((s.durationMs() - s.positionMs()) / 1000, 0, 99999));
}

void VoicePlaybackBar::dragSliderTo(double value) {
    const qint64 duration = VoicePlayerService::instance().durationMs();
    // No seek happens without a known duration. Otherwise the value is clamped, so a drag past
    // either end seeks to 0 or to the duration, and 0.25 of 10002 ms seeks to 2501.
    if (duration <= 0) {
        return;
    }
    // Halves round away from zero.
    VoicePlayerService::instance().seek(
        std::llround(std::clamp(value, 0.0, 1.0) * static_cast<double>(duration)));
}

void VoicePlaybackBar::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The hit area reaches 4 pixels above and below the 16-pixel slider; std::max keeps a
    // zero-width slider from dividing by zero.
    if (slider().adjusted(0, -4, 0, 4).contains(pos)) {
        _dragging = true;
        dragSliderTo(static_cast<double>(pos.x() - slider().left()) / std::max(1, slider().width()));
    }
}

void VoicePlaybackBar::mouseMoveEvent(QMouseEvent* event) {
    if (_dragging) {
        dragSliderTo(static_cast<double>(event->position().x() - slider().left()) /
                     std::max(1, slider().width()));
    }
}

void VoicePlaybackBar::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (_dragging) {
        // A release that ends a drag is not also taken as a click on a control.
        _dragging = false;
        return;
    }
    VoicePlayerService& s = VoicePlayerService::instance();
    if (playControl().contains(pos)) {
        if (s.isPlaying()) {
            s.pause();
        } else {
            s.resume();
        }
        return;
    }
    if (closeControl().contains(pos)) {
        s.stop();
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (speedChip(i).contains(pos)) {
            s.setPlaybackRate(kSpeeds[i]);
            return;
        }
    }
}

void VoicePlaybackBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeTokens& t = Theme::of(this);
    const VoicePlayerService& s = VoicePlayerService::instance();
    // A slightly raised surface with its hairline.
    p.fillRect(rect(), t.card.color);
    p.fillRect(QRectF(0, height() - t.divider.thickness, width(), t.divider.thickness), t.divider.color);

    const QRect play = playControl();
    p.setPen(Qt::NoPen);
    p.setBrush(t.primary);
    p.drawEllipse(play);
    MediaPaint::glyph(p, s.isPlaying() ? MediaGlyph::Pause : MediaGlyph::Play,
                      QRectF(play).adjusted(8, 8, -8, -8), t.onPrimary);

    // Seven bars travelling while playing, flat while paused.
    const QRectF wave(play.right() + 1 + kGap, kPadTop + (kRowH - kWaveH) / 2.0, kWaveW, kWaveH);
    const QColor barColor = MediaPaint::faded(t.primary, 0.75);
    for (int i = 0; i < 7; ++i) {
        // Heights run from 4 to 18 inside the 22-pixel wave, and i / 14 offsets each bar. Because
        // |sin| repeats every half turn, each bar pulses twice per 900 ms loop.
        const double h = s.isPlaying() ? std::abs(std::sin(2 * M_PI * (i / 14.0 + _phase))) * 14 + 4 : 4;
        // The seven bars are spread evenly, so the last one ends at the wave's right edge.
        const double x = wave.left() + (wave.width() - 2.5) * i / 6.0;
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x, wave.center().y() - h / 2, 2.5, h), 2, 2);
        p.fillPath(bar, barColor);
    }

    const QFont timeFont = sized(font(), 12);
    p.setFont(timeFont);
    p.setPen(t.onSurfaceVariant);
    p.drawText(QRectF(wave.right() + kGap, kPadTop, 60, kRowH), Qt::AlignLeft | Qt::AlignVCenter,
               remainingText());

    const QFont chipFont = sized(font(), 11, QFont::DemiBold);
    p.setFont(chipFont);
    for (int i = 0; i < 4; ++i) {
        const QRect chip = speedChip(i);
        const bool chosen = s.playbackRate() == kSpeeds[i];
        QPainterPath pill;
        pill.addRoundedRect(chip, chip.height() / 2.0, chip.height() / 2.0);
        p.fillPath(pill, chosen ? t.primary : t.inputFill);
        p.setPen(chosen ? t.onPrimary : t.onSurfaceVariant);
        p.drawText(chip, Qt::AlignCenter, speedLabel(kSpeeds[i]));
    }

    const QRect close = closeControl();
    QPen x(t.onSurfaceVariant, 1.6, Qt::SolidLine, Qt::RoundCap);
    p.setPen(x);
    p.drawLine(QPointF(close.left() + 5, close.top() + 5), QPointF(close.right() - 4, close.bottom() - 4));
    p.drawLine(QPointF(close.right() - 4, close.top() + 5), QPointF(close.left() + 5, close.bottom() - 4));

    const QRect sl = slider();
    const qreal cy = sl.center().y();
    QPainterPath track;
    track.addRoundedRect(QRectF(sl.left(), cy - 1, sl.width(), 2), 1, 1);
    p.fillPath(track, t.outlineVariant);
    const qreal value = sliderValue();
    // The played part of the 2-pixel track and the knob of radius 6 both sit at the value's share
    // of the slider width.
    p.fillRect(QRectF(sl.left(), cy - 1, sl.width() * value, 2), t.primary);
    p.setPen(Qt::NoPen);
    p.setBrush(t.primary);
    p.drawEllipse(QPointF(sl.left() + sl.width() * value, cy), 6, 6);
}
