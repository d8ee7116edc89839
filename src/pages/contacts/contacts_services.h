#pragma once

// Puts the contact and profile screens into the shell's services and the system message's user
// opener. Entries that already hold a screen (a test's stand-in) are replaced too; call once at
// start-up, before the home screen is built.
void installContactsServices();
