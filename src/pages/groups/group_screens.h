#pragma once

// The assembly of the group screens: installs the ones other parts of the client open (through
// ShellServices and the root's join-link hook). The screens themselves include the group screens
// they open; no screen includes this file. Call it once at start-up, before the home screen.
void installGroupServices();
