#include "groups/group_poll_hooks.h"

namespace corvane::core {

namespace {

GroupPollHooks& installed() {
    static GroupPollHooks hooks;
    return hooks;
}

}  // namespace

void installGroupPollHooks(GroupPollHooks hooks) {
    installed() = std::move(hooks);
}

const GroupPollHooks& groupPollHooks() {
    return installed();
}

}  // namespace corvane::core
