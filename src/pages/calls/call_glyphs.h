#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The icons of the call screen, the banner and the bar, drawn as paths so they scale.
enum class CallGlyph {
    Phone,
    HangUp,
    Mic,
    MicOff,
    Camera,
    CameraOff,
    SpeakerLoud,
    SpeakerLow,
    SwitchCamera,
    ChevronDown,
    Lock
};

void paintCallGlyph(QPainter& painter, CallGlyph glyph, const QRectF& box, const QColor& color);
