/*
 * Registers a factory with the shell services that builds a new ProfilePage on each call.
 */
#include "pages/settings/settings_services.h"

#include "pages/settings/profile_page.h"
#include "pages/shell/shell_services.h"

void installSettingsServices() {
    ShellServices::current().profilePage = []() -> QWidget* { return new ProfilePage(); };
}
