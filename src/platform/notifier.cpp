#include "platform/notifier.h"

#include "platform/freedesktop_notifier.h"
#include "platform/platform_slot.h"

namespace {
PlatformSlot<Notifier>& slot() {
    static PlatformSlot<Notifier> s([] { return std::make_unique<FreedesktopNotifier>(); });
    return s;
}
}  // namespace

Notifier& Notifier::instance() {
    return slot().get();
}

void Notifier::setInstance(std::unique_ptr<Notifier> notifier) {
    slot().set(std::move(notifier));
}
