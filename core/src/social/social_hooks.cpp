#include "social/social_hooks.h"

namespace corvane::core {

namespace {

SocialHooks& installed() {
    static SocialHooks hooks;
    return hooks;
}

}  // namespace

void installSocialHooks(SocialHooks hooks) {
    installed() = std::move(hooks);
}

const SocialHooks& socialHooks() {
    return installed();
}

}  // namespace corvane::core
