#include "messaging/group_hooks.h"

namespace corvane::core {

namespace {

MessagingGroupHooks& installed() {
    static MessagingGroupHooks hooks;
    return hooks;
}

}  // namespace

void installMessagingGroupHooks(MessagingGroupHooks hooks) {
    installed() = std::move(hooks);
}

const MessagingGroupHooks& messagingGroupHooks() {
    return installed();
}

}  // namespace corvane::core
