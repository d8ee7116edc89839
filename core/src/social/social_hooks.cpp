/*
 * Keeps one process-wide SocialHooks in a function-local static; installing replaces it wholesale,
 * and readers get a reference to that same instance.
 */
#include "social/social_hooks.h"

namespace corvane::core {

namespace {

SocialHooks& installedSocialHooks() {
    static SocialHooks hooks;
    return hooks;
}

}  // namespace

void installSocialHooks(SocialHooks hooks) {
    installedSocialHooks() = std::move(hooks);
}

const SocialHooks& socialHooks() {
    return installedSocialHooks();
}

}  // namespace corvane::core
