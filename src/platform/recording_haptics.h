#pragma once

#include <vector>

#include "platform/haptics.h"

// A desktop has no haptic engine: this implementation does nothing but remember each request of every
// kind (the selection click included), which is also what tests read.
class RecordingHaptics final : public Haptics {
public:
    void impact(HapticImpact strength) override { _requests.push_back(strength); }

    const std::vector<HapticImpact>& requests() const { return _requests; }
    void clear() { _requests.clear(); }

private:
    std::vector<HapticImpact> _requests;
};
