#pragma once

// Haptic feedback of the platform. Requests are fire-and-forget: nothing waits for them.
// Three strengths of impact, and the selection click: the lightest tick, for picking or typing one
// item (a digit of a PIN pad).
enum class HapticImpact { Light, Medium, Heavy, SelectionClick };

class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void impact(HapticImpact strength) = 0;

    // The implementation chosen at start-up; on this desktop one that only records what was asked.
    static Haptics& current();
    // Installs `haptics` (not owned; nullptr restores the default).
    static void setCurrent(Haptics* haptics);
};
