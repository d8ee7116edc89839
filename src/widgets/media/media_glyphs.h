#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The small symbols of the media views, drawn into a square box in one colour.
enum class MediaGlyph {
    Play,
    Pause,
    Stop,
    Refresh,
    Hourglass,
    VideoCamera,
    Picture,
    Microphone,
    Save,
    // The recorder's effects and actions.
    MicrophoneOutline,
    Flare,
    Sparkles,
    Equalizer,
    Dumbbell,
    Delete,
    Send,
};

namespace MediaPaint {

void glyph(QPainter& painter, MediaGlyph glyph, const QRectF& box, const QColor& color);
// Whole seconds as minutes (at least two digits), ":" and two-digit seconds: 75 -> "01:15".
QString formatSeconds(qint64 seconds);
// A colour at a fraction of its opacity.
QColor faded(QColor color, qreal alpha);

}  // namespace MediaPaint
