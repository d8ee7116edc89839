#include "platform/haptics.h"

#include "platform/recording_haptics.h"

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
