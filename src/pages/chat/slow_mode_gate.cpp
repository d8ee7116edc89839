/*
 * Stateless helpers that turn a group's send interval, the time of the last send and the current
 * time into the wait, the ring's fill, the held-back answer and the field's tooltip. Callers feed
 * the result of remainingSeconds into the other helpers.
 */
#include "pages/chat/slow_mode_gate.h"

#include <algorithm>
#include <limits>

#include "l10n/current_localizations.h"

int SlowModeGate::remainingSeconds(int intervalSeconds, qint64 lastSentSeconds, qint64 nowSeconds) {
    if (intervalSeconds < 1) {
        return 0;
    }
    const qint64 remaining = lastSentSeconds + intervalSeconds - nowSeconds;
    // E.g. interval 30, last send 100, now 110: 100 + 30 - 110 = 20. The cap stops a far-future
    // last send from overflowing int.
    return remaining < 1 ? 0 : static_cast<int>(std::min<qint64>(remaining, std::numeric_limits<int>::max()));
}

bool SlowModeGate::isHeldBack(int intervalSeconds, int remainingSeconds, bool isOwnerOrAdmin) {
    return intervalSeconds >= 1 && remainingSeconds >= 1 && !isOwnerOrAdmin;
}

double SlowModeGate::ringProgress(int intervalSeconds, int remainingSeconds) {
    if (intervalSeconds < 1) {
        return 1;
    }
    return std::clamp(double(intervalSeconds - remainingSeconds) / intervalSeconds, 0.0, 1.0);
}

QString SlowModeGate::tooltipText(int intervalSeconds) {
    if (intervalSeconds < 1) {
        return {};
    }
    // An interval of a minute or more shows in whole minutes: 90 seconds gives 1, and the
    // remainder is dropped.
    const QString every = intervalSeconds < 60 ? l10n().slowModeEverySeconds(intervalSeconds)
                                               : l10n().slowModeEveryMinutes(intervalSeconds / 60);
    return l10n().slowMode() + QLatin1Char(' ') + every;
}

bool SlowModeGate::isOwnerOrAdminRole(const QString& role) {
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}
