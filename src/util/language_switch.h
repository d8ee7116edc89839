#pragma once

class AppLocalizations;

// Makes `next` the current catalogue and brings every widget to it at once, the kept-alive tabs and
// the pages under the top one included. A text a widget still holds as the very object the old
// catalogue gave it (a label's text, a button's, a placeholder, a tool tip, an action's, or any other
// text property) is replaced by the same message of `next`; a copy with the same letters, such as a
// name a user typed, is never one of them. Then every widget receives QEvent::LanguageChange once, so
// the texts a screen filled in or composed itself are set again by its own handler. Qt's own widgets
// (dialogs, text field menus, standard buttons) take the new language with them. Nothing happens
// when `next` is already current. User-interface thread only.
void switchCatalogue(const AppLocalizations& next);
