#pragma once

#include <QColor>
#include <QRectF>

#include "widgets/polls/poll_text.h"

class QPainter;

// The small line icons of the poll views, drawn to fit a box in one colour.
enum class PollGlyph { Poll, ChevronRight, Clock, Plus, MinusCircle, Calendar, Paste, CheckCircle };

namespace PollGlyphs {

void paint(QPainter& painter, PollGlyph glyph, const QRectF& box, const QColor& color);

}  // namespace PollGlyphs
