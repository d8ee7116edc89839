/*
 * Fills and updates Global's static values, and reports the lock screen closing through a single
 * stored callback.
 */
#include "common/global.h"

#include <QCoreApplication>
#include <QStandardPaths>

void Global::init() {
    appVersion = QCoreApplication::applicationVersion();
    supportDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void Global::setCurrentUser(std::optional<User> user) {
    // Without a user the id becomes empty, which keeps the two fields in step.
    currentUserId = user ? user->userId : QString();
    currentUser = std::move(user);
}

void Global::setLockScreenShowing(bool showing) {
    // Only a change from showing to hidden counts, so setting false twice fires the callback once.
    const bool closed = _lockScreenShowing && !showing;
    _lockScreenShowing = showing;
    if (closed && _lockScreenClosed) {
        _lockScreenClosed();
    }
}

void Global::setLockScreenClosedCallback(void (*callback)()) {
    _lockScreenClosed = callback;
}
