#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

// Where a menu opened from `anchor` goes, in global coordinates: right below it with its right edge at
// the anchor's right, moved only as far as needed to stay inside the anchor's window. A button at the
// window's right edge then opens its menu towards the window, not past its edge.
QPoint menuPositionBelow(const QWidget* anchor, const QSize& menuSize);
// The same for a menu that opens right above `anchor` (a button at the bottom of the window).
QPoint menuPositionAbove(const QWidget* anchor, const QSize& menuSize);
