#pragma once

#include <QRectF>

#include <Qt>

#include <functional>
#include <optional>

class QAbstractItemView;
class QKeyEvent;
class QPainter;
class QWidget;

// The mark of the control the keyboard is on, the same for every control of the toolkit. It shows only
// while the control holds the focus that Tab or Backtab gave it: a click that focuses a control, or the
// keyboard given back by a closing dialog, shows none, so the mark tells a keyboard user where the
// next key goes without flashing under the mouse.
namespace FocusRing {

// Makes `control` note how each focus reaches it and repaint when it gains or loses it; a button
// (QAbstractButton) is pressed by Return and Enter too, as by Space. Called once, from the control's
// constructor.
void track(QWidget* control);

// Whether `control` shows the mark now.
bool shown(const QWidget* control);

// Gives `control` the keyboard with its mark showing, as Tab would: for the keys that walk a control's
// own parts (a menu's arrows), and for where a menu puts the keyboard when it opens, since Return
// presses what is there.
void focusMarked(QWidget* control);

// How far in from its edge a control keeps its face so that the mark, drawn along that edge, crosses
// none of it: the mark's two lines and a pixel of air.
int band(const QWidget* control);

// Draws the mark along `outline` (in the control's coordinates, rounded by `radius`) when shown(control),
// in the colours of the theme the control is drawn in. Called last in the control's paintEvent.
void paint(QPainter& painter, const QWidget* control, const QRectF& outline, qreal radius);
// The same along the control's whole rectangle.
void paint(QPainter& painter, const QWidget* control, qreal radius);
// The mark along `outline`, whether or not a control has the focus (a popup menu's active row, which
// the menu marks itself), in the colours of the theme `themed` is drawn in.
void paintMark(QPainter& painter, const QWidget* themed, const QRectF& outline, qreal radius);

// Whether `event` presses what the keyboard is on: Space, Return or the keypad's Enter, with no other
// modifier held.
bool isPressKey(const QKeyEvent* event);
// Whether `event` asks for the menu of what the keyboard is on: the menu key, or Shift+F10.
bool asksForMenu(const QKeyEvent* event);

// For a control whose parts (segments, destinations) share one mark: what `event` does to the mark on
// part `marked` of `count`, laid along `along`. The arrows of that direction move it one part, Home and
// End to the ends, a press key presses the marked part; any other key is not the control's.
struct MarkStep {
    enum class Kind { NotOurs, Move, Press } kind = Kind::NotOurs;
    int to = -1;  // the part the mark goes to, for a move
};
MarkStep markStep(const QKeyEvent* event, int marked, int count, Qt::Orientation along);

// A control whose face is not ours to paint (a slider drawn by the style, an area covered by what it
// scrolls): the mark is drawn by a layer over it, round its whole rectangle. Instead of track().
void trackOver(QWidget* control, qreal radius = 8);

// A list of rows that takes Tab: the mark goes round its current row, which the arrow keys move.
void trackRows(QAbstractItemView* view, qreal radius = 10);

// A control whose mark goes round one part of it (its current item), drawn by a layer over `host` (the
// control or a viewport inside it): `outline` gives the part in the host's coordinates, or nothing for
// no mark. The mark is kept whole inside the host. The host's owner repaints the host when the part
// moves. Instead of track().
void trackPart(QWidget* control, QWidget* host, std::function<std::optional<QRectF>()> outline,
               qreal radius = 10);

// A widget the mouse taps that is no button of its own (a card, a row, a banner): it becomes a Tab
// stop with the mark along its edge (drawn over its children), and Space, Return or Enter runs `tap`,
// as the click does. Called once, from the widget's constructor.
void tapTarget(QWidget* target, std::function<void()> tap, qreal radius = 10);

}  // namespace FocusRing
