#pragma once

// Puts the profile tab where the home screen expects it.
void installSettingsServices();
