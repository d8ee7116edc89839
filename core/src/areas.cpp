/*
 * Registers the kv, account, system and ws areas into the given registries.
 */
#include "areas.h"

namespace corvane::core {

void registerAllAreas(Registries& registries) {
    registerKvArea(registries);
    registerAccountArea(registries);
    registerSystemArea(registries);
    registerWsArea(registries);
}

}  // namespace corvane::core
