/*
 * Decides from raw stored values whether the application lock screen is due. Numbers are read
 * through storedInteger, so a stored value of the wrong shape locks rather than unlocks. Each
 * check in lockDue returns at once, so their order decides which rule wins.
 */
#include "services/lock_rule.h"

#include <cmath>

std::optional<qint64> storedInteger(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double d = value.toDouble();
    // Only finite whole numbers of magnitude at most 9.0e15 are accepted: 3.0 gives 3, while 3.5
    // or an infinity gives none.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

bool lockDue(const LockInputs& in, qint64 nowMs) {
    // An absent hash or the empty text means no PIN. Any other non-text value, such as the
    // undefined value of a failed read, passes this check and locks at the next one.
    if (!in.pinHash || (in.pinHash->isString() && in.pinHash->toString().isEmpty())) {
        return false;
    }
    if (!in.pinHash->isString()) {
        return true;
    }
    if (in.manuallyLocked && (!in.manuallyLocked->isBool() || in.manuallyLocked->toBool())) {
        return true;
    }
    qint64 minutes = kDefaultAutoLockMinutes;
    if (in.autoLockMinutes) {
        const auto m = storedInteger(*in.autoLockMinutes);
        if (!m) {
            return true;
        }
        minutes = *m;
    }
    if (minutes == -1) {
        return false;
    }
    if (minutes == 0) {
        return !in.sessionUnlocked;
    }
    qint64 last = 0;
    if (in.lastUnlockTimeMs) {
        const auto l = storedInteger(*in.lastUnlockTimeMs);
        if (!l) {
            return true;
        }
        last = *l;
    }
    if (last == 0 || last > nowMs) {
        return true;
    }
    // In floating point so that a huge stored number of minutes cannot overflow into a lock.
    return static_cast<double>(nowMs - last) > static_cast<double>(minutes) * 60'000.0;
}
