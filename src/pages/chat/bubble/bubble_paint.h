#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include "models/video_content.h"
#include "pages/chat/bubble/bubble_layout.h"

class QPainter;
class QWidget;
struct ThemeTokens;

// What the painter needs beside the geometry.
struct BubblePaintState {
    const Message* message = nullptr;
    const MessageContent* content = nullptr;
    bool isMe = false;
    bool highlighted = false;
    int selectionStart = -1;
    int selectionEnd = -1;
    bool hasSystemView = false;
    bool hasPollCard = false;   // the poll card is a child view that paints itself
    bool hasMediaView = false;  // a picture, video or voice view paints the content itself
    int spinAngle = 0;          // the sending mark's turn, in degrees
};

// The bubble's small pictures, drawn as vector shapes so they follow any colour and size.
enum class BubbleGlyph {
    Tick,
    DoubleTick,
    Fire,
    Camera,
    VideoCamera,
    Microphone,
    PaperClip,
    Play,
    Download,
    Retry,
    Poll,
    Fingerprint,
    Lock,
    Shield,
    Copy,
    Block,
    CheckCircle,
    ErrorOutline
};

namespace BubblePaint {

// The colours of the bubble, all from the theme's tokens.
QColor bubbleColor(const ThemeTokens& t, bool isMe);
QColor textColor(const ThemeTokens& t, bool isMe);
QColor burnAccent(const ThemeTokens& t);

void paint(QPainter& painter, const QWidget& widget, const BubbleGeometry& g, const BubblePaintState& s);
void glyph(QPainter& painter, BubbleGlyph glyph, const QRectF& box, const QColor& color);
void fileIcon(QPainter& painter, BubbleRules::FileIcon icon, const QRectF& box, const QColor& color);
// A wrapped text cut at `maxLines` with an ellipsis on the last line shown.
void drawWrapped(QPainter& painter, const QRect& r, const QString& text, const QFont& f, int maxLines);
// The flame of the burn marks, filling `box` on the glyphs' 24-unit grid.
QPainterPath flamePath(const QRectF& box);
// A partial ring standing for work under way (the spinner's still frame).
void spinnerArc(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke, int startAngle = 90);
// The video's length and size along the bottom of its box `r`, on a dark gradient; nothing when the
// video part has neither.
void videoInfoBar(QPainter& painter, const QRect& r, const VideoContent& video, const ThemeTokens& t,
                  const QFont& base);

}  // namespace BubblePaint
