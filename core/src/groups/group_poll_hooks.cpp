/*
 * Holds one process-wide GroupPollHooks set that installGroupPollHooks replaces whole and
 * groupPollHooks reads back.
 */
#include "groups/group_poll_hooks.h"

namespace corvane::core {

namespace {

GroupPollHooks& installedPollHooks() {
    static GroupPollHooks hooks;
    return hooks;
}

}  // namespace

void installGroupPollHooks(GroupPollHooks hooks) {
    installedPollHooks() = std::move(hooks);
}

const GroupPollHooks& groupPollHooks() {
    return installedPollHooks();
}

}  // namespace corvane::core
