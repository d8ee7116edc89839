#pragma once

#include <QJsonValue>
#include <optional>

// The stored values the application lock is decided from, exactly as read (none when absent), so that
// a value of the wrong type can be told from a missing one.
struct LockInputs {
    std::optional<QJsonValue> pinHash;
    std::optional<QJsonValue> manuallyLocked;
    std::optional<QJsonValue> autoLockMinutes;
    std::optional<QJsonValue> lastUnlockTimeMs;
    // The application has been unlocked since it started or was last paused.
    bool sessionUnlocked = false;
};

inline constexpr int kDefaultAutoLockMinutes = 5;

// Whether the lock screen must be shown now. Rules in order: no PIN never locks; a manual lock locks;
// auto-lock -1 never locks; 0 locks until this session is unlocked; otherwise the lock is due once more
// than that many minutes have passed since the last unlock (exactly the limit does not lock). A stored
// value of the wrong type fails closed, and so does a last unlock in the future.
bool lockDue(const LockInputs& in, qint64 nowMs);

// A stored integer, or none when the value is not an integral number.
std::optional<qint64> storedInteger(const QJsonValue& value);
