#pragma once

class QObject;

// Connects the toolkit layer to the core library once at start-up: the stored theme mode (read again
// on uiThemeUpdate), the layout switch and the right panel for navigation, the public store and the
// download call for avatars, and the signed-in account's folder for local file paths. `owner` keeps
// the event subscription and should live as long as the application.
void installUiBridgeBindings(QObject* owner);
