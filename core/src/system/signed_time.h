#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace corvane::core {

// How far a signed time may stray from this device's clock, for the skew between two honest clocks.
// The one allowance every check of a sender's signed time uses.
inline constexpr int64_t kSignedTimeSlackMs = 2 * 60 * 1000;

// The latest signed time a reader takes: not ahead of its own clock by more than the slack. It is the
// one bound a reader's own clock sets; every other bound on a signed time comes from the log itself
// (what the entry follows), so that every reader of the same log decides alike.
struct ReadWindow {
    int64_t notAfter = std::numeric_limits<int64_t>::max();

    // The window of an entry read at `readMs`.
    static ReadWindow at(int64_t readMs) {
        ReadWindow w;
        w.notAfter = readMs + kSignedTimeSlackMs;
        return w;
    }
    bool admits(int64_t signedMs) const { return signedMs <= notAfter; }
};

}  // namespace corvane::core
