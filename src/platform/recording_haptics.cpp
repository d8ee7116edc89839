#include "platform/recording_haptics.h"

// The interface's default lives with the desktop implementation, so the interface knows none.

namespace {
Haptics* installed = nullptr;
}  // namespace

Haptics& Haptics::current() {
    static RecordingHaptics desktop;
    return installed != nullptr ? *installed : desktop;
}

void Haptics::setCurrent(Haptics* haptics) {
    installed = haptics;
}
