#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

// The one way out of an account on this device, for the duress PIN and "Delete Account" alike: the
// core wipes its local data, then the stored identity and the PIN key leave the secure store, the
// client's own copies in its cache go, the loaded key, the session, the current user and posted
// notifications are dropped, and the window starts again from a new splash screen — also when the
// screen that asked is gone by then. From the start until then, nothing the account's screens ask
// for on their way out is downloaded or kept (the core refuses it too).
//
// What a failed core wipe (an error, a time-out) leaves depends on who asked:
// - Delete Account: nothing else goes. The user asked and may try again: without the identity the data
//   left behind could never be opened, and so never wiped, again. The core is asked to remove nothing
//   when it cannot remove everything, so the account is whole, its PIN lock included. The window still
//   starts again from the splash screen, which opens the account again (the core has closed it by
//   then), and the user is told the wipe failed. When the core's removal failed only after the account
//   had left its place, nothing can open it again: the wipe goes on as if the core had finished, and
//   the user is told what was left.
// - The duress PIN: everything of the client's goes all the same, and nothing is told. Whoever forced
//   the unlock must not find the account again: without its identity the splash screen goes on to
//   registration, whatever of the core's data is left.
// When the secure store refuses to remove the identity or the PIN key, the user is told what failed,
// and an identity still there opens again (and can be deleted again) from the splash screen.
class LocalDataWipe {
public:
    // The core's wipe drains running work and may take long.
    static constexpr int kWipeTimeoutSeconds = 120;

    enum class Road {
        deleteAccount,  // asked for on account security
        duress,         // the duress PIN at the lock screen
    };

    // True when the local data, the identity and the PIN key are gone.
    static QCoro::Task<bool> run(QWidget* context, Road road);
    // True from the start of a wipe until the window was rebuilt. The account store cannot be read
    // meanwhile, and the lock rule, failing closed, would put a lock screen above the new splash.
    static bool running() { return _running; }

    // Rebuilds `window` from a new splash screen; installed by the screens' layer.
    static inline std::function<void(QWidget* window)> restart;
    // Runs before anything is wiped: a call still up is hung up (the far side is told while the
    // account can still sign) and its devices released. Installed by the calls' layer.
    static inline std::function<void()> beforeWipe;

private:
    static inline bool _running = false;
};
