#pragma once

class QMenu;

// The keyboard's mark in a popup menu: the row Return presses (the menu's active row, which the arrows
// and the pointer move) carries the focus ring, and it is the first row as soon as the menu opens, so a
// Return or Space never presses a row the user cannot see was chosen. A letter typed while the menu is
// open closes it and goes on to what had the keyboard before, so typing is not lost. Every menu of the
// application is marked so when it opens, the toolkit's own (a text field's) included.
namespace PopupMenuMarks {

// Marks `menu` from its first opening on; a menu already marked is left as it is.
void track(QMenu* menu);

}  // namespace PopupMenuMarks
