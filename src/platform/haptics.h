#pragma once

// Haptic feedback of the platform. Requests are fire-and-forget: nothing waits for them.
enum class HapticImpact { Light, Medium, Heavy };

class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void impact(HapticImpact strength) = 0;

    // The implementation chosen at start-up; on this desktop one that only records what was asked.
    static Haptics& current();
    // Installs `haptics` (not owned; nullptr restores the default).
    static void setCurrent(Haptics* haptics);
};
