#pragma once

#include <QPoint>

#include <optional>

class QKeyEvent;
class QWidget;

// Where the keyboard comes back to. A click on something that is not a field leaves the keyboard
// where it was; whatever takes it for a while (a sheet, a menu, a page over another) gives it back,
// when it closes, to what had it before, or else to the text field of the window that had it last, so
// that what the user types next lands where they were typing.
namespace KeyboardReturn {

// Starts following the application's focus (the first call; later calls do nothing). Every navigator
// starts it, so it follows from the first window on.
void follow();
// What should have the keyboard back in `scope` (a page, or a whole window) once something over it
// closes: the widget that has its window's focus when it lies in `scope`, else the text field in
// `scope` that had the keyboard last. Null when neither is there.
QWidget* holder(const QWidget* scope);
// The text field of `window` that had the keyboard last, while it can still take it; null otherwise.
QWidget* lastField(const QWidget* window);
// Gives the keyboard to `w` when it can still take it (shown and enabled); false otherwise.
bool giveTo(QWidget* w);
// A key that types text, pressed where no text can go (a panel of buttons, a message), is typed into
// `field` instead, which takes the keyboard. False, and nothing done, when the key types nothing or
// `field` cannot take the keyboard.
bool typeInto(QWidget* field, const QKeyEvent* event);

// Qt moves the keyboard on from a control that is hidden or disabled (and from one deleted, through
// Navigator) as if Tab had been pressed. Such a hand-off is no Tab: it shows no ring, and it never
// leaves `scope`, the page or dialog the control was in.
//
// True when the keyboard leaves `from` because it can no longer hold it, not because of a key.
bool isHandedOff(const QWidget* from);
// Gives the keyboard `from` had to what took its place in `scope` (at `place`, a point in `scope`, by
// default the middle of `from` when it lies in `scope`),
// else to the text field of `scope` that had the keyboard last, else to `scope` itself, where Return
// presses nothing; without the ring. When `from` is there again (shown and enabled) while the keyboard
// still rests where it was handed, it comes back to `from`. False when nothing in `scope` can take it.
bool handOff(QWidget* scope, QWidget* from, std::optional<QPoint> place = std::nullopt);

}  // namespace KeyboardReturn
