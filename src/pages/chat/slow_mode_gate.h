#pragma once

#include <QString>

// Slow mode of a group: a member may send one message per interval; owners and administrators are
// never held back. Pure arithmetic over the interval, the last recorded send and the clock, so the
// countdown ring, the composer and the image sends all read the same answer.
class SlowModeGate {
public:
    // Seconds still to wait: 0 without an interval, else last + interval - now, never below 0. A
    // last send in the future (the clock was set back) holds for the interval plus the difference.
    static int remainingSeconds(int intervalSeconds, qint64 lastSentSeconds, qint64 nowSeconds);
    // The user must wait before sending.
    static bool isHeldBack(int intervalSeconds, int remainingSeconds, bool isOwnerOrAdmin);
    // The ring's arc: the part of the interval already waited, 0 .. 1.
    static double ringProgress(int intervalSeconds, int remainingSeconds);
    // "Slow Mode 1 message every …" for the field's prefix icon; empty without an interval.
    static QString tooltipText(int intervalSeconds);
    // True for "owner" and "admin".
    static bool isOwnerOrAdminRole(const QString& role);
};
