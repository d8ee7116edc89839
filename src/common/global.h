#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

#include "models/user.h"

// Process-wide values learnt at start-up and while the application runs. Read and written on the
// user-interface thread only.
class Global {
public:
    // The event socket's coordinates as InitPublicC returned them: "type", "address", "token".
    static inline QJsonObject socketInfo;
    static inline QString appVersion;
    static inline QString supportDir;
    // Written together through setCurrentUser, the id taken from the user's "user_id".
    static inline std::optional<User> currentUser;
    static inline QString currentUserId;
    static inline bool isInBackground = false;

    // Reads the application's version and its support directory.
    static void init();
    static void setCurrentUser(std::optional<User> user);

    static bool lockScreenShowing() { return _lockScreenShowing; }
    // Set just before a lock screen is shown and cleared when it closes; whoever waits for the lock
    // screen to go (a held deep link) is told through the callback.
    static void setLockScreenShowing(bool showing);
    static void setLockScreenClosedCallback(void (*callback)());

private:
    static inline bool _lockScreenShowing = false;
    static inline void (*_lockScreenClosed)() = nullptr;
};
