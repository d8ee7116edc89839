#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace corvane::core {

// How far a signed time may stray from this device's clock, for the skew between two honest clocks.
// The one allowance every check of a sender's signed time uses.
inline constexpr int64_t kSignedTimeSlackMs = 2 * 60 * 1000;

// When an entry can have been written, as the reader itself knows it: not before the last time it
// looked at the end of the log and did not find it there, not after the moment it first read it. A
// signed time outside that (less the slack) is the sender's invention, whatever it follows.
struct ReadWindow {
    int64_t notBefore = std::numeric_limits<int64_t>::min();
    int64_t notAfter = std::numeric_limits<int64_t>::max();

    // The window of an entry first read at `readMs`, after the reader saw the log without it at
    // `seenMs` (0: it never looked before).
    static ReadWindow at(int64_t readMs, int64_t seenMs) {
        ReadWindow w;
        w.notAfter = readMs + kSignedTimeSlackMs;
        if (seenMs > 0) {
            w.notBefore = std::min(seenMs, readMs) - kSignedTimeSlackMs;
        }
        return w;
    }
    bool admits(int64_t signedMs) const { return signedMs >= notBefore && signedMs <= notAfter; }
    // A signed time as it may be shown or ruled on: never before `floorMs`, never past the window.
    int64_t clamp(int64_t signedMs, int64_t floorMs) const {
        return std::min(std::max(signedMs, floorMs), notAfter);
    }
};

}  // namespace corvane::core
