/*
 * Registers the methods and envelope kinds of all fifteen areas into one set of registries, one
 * call per area in the order listed. Core's constructor calls this once, right after installing
 * the area hooks.
 */
#include "assembly/areas.h"

namespace corvane::core {

void registerAllAreas(Registries& registries) {
    registerKvArea(registries);
    registerAccountArea(registries);
    registerSystemArea(registries);
    registerWsArea(registries);
    registerFriendArea(registries);
    registerUserArea(registries);
    registerSecurityArea(registries);
    registerServerFilesArea(registries);
    registerMessagingArea(registries);
    registerMediaArea(registries);
    registerGroupArea(registries);
    registerPollArea(registries);
    registerCallArea(registries);
    registerBackupArea(registries);
    registerDebugArea(registries);
}

}  // namespace corvane::core
