#pragma once

// Puts the security screens where the shell and the root expect them: the lock screen, account
// recovery, the restart after a wipe of the local data.
void installSecurityServices();
