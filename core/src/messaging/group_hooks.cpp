/*
 * Holds messaging's group hooks in one function-local static shared by the whole process;
 * installing replaces every hook at once.
 */
#include "messaging/group_hooks.h"

namespace corvane::core {

namespace {

MessagingGroupHooks& installedGroupHooks() {
    static MessagingGroupHooks hooks;
    return hooks;
}

}  // namespace

void installMessagingGroupHooks(MessagingGroupHooks hooks) {
    installedGroupHooks() = std::move(hooks);
}

const MessagingGroupHooks& messagingGroupHooks() {
    return installedGroupHooks();
}

}  // namespace corvane::core
