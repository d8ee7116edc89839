#pragma once

#include <QRectF>

class QAbstractItemView;
class QPainter;
class QWidget;

// The mark of the control the keyboard is on, the same for every control of the toolkit. It shows only
// while the control holds the focus that Tab or Backtab gave it: a click that focuses a control, or the
// keyboard given back by a closing dialog, shows none, so the mark tells a keyboard user where the
// next key goes without flashing under the mouse.
namespace FocusRing {

// Makes `control` note how each focus reaches it and repaint when it gains or loses it. Called once,
// from the control's constructor.
void track(QWidget* control);

// Whether `control` shows the mark now.
bool shown(const QWidget* control);

// Draws the mark along `outline` (in the control's coordinates, rounded by `radius`) when shown(control),
// in the colours of the theme the control is drawn in. Called last in the control's paintEvent.
void paint(QPainter& painter, const QWidget* control, const QRectF& outline, qreal radius);
// The same along the control's whole rectangle.
void paint(QPainter& painter, const QWidget* control, qreal radius);

// A control whose face is not ours to paint (a slider drawn by the style, an area covered by what it
// scrolls): the mark is drawn by a layer over it, round its whole rectangle. Instead of track().
void trackOver(QWidget* control, qreal radius = 8);

// A list of rows that takes Tab: the mark goes round its current row, which the arrow keys move.
void trackRows(QAbstractItemView* view, qreal radius = 10);

}  // namespace FocusRing
