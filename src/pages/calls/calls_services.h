#pragma once

class QWidget;

// Puts the call screen and the active-call bar into the shell's services and starts the call service
// from the splash screen. Call once at start-up, before the home screen is built.
void installCallServices();

// The incoming-call banner over `window` (the application's root), above every screen and dialog.
void installIncomingCallOverlay(QWidget* window);
