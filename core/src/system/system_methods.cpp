// Build information, the (absent) debug server and the client's metadata.
#include "system/areas.h"

#ifndef CORVANE_CORE_COMMIT
#define CORVANE_CORE_COMMIT "unknown"
#endif

namespace corvane::core {

void registerSystemArea(Registries& registries) {
    auto& methods = registries.methods;
    const MethodRegistry::Options always{.needsAccount = false};

    methods.add("system.goBuildInfo", always, [](Call&) {
        return Reply::ok({{"commit", CORVANE_CORE_COMMIT}});
    });

    // No debug server is run, so there is nothing to route to.
    methods.add("debug.routes", always, [](Call&) {
        return Reply::ok({{"address", ""}, {"password", ""}, {"routes", nlohmann::json::array()}});
    });

    methods.add("public.setClientMeta", {.needsAccount = false, .applyOnCall = true}, [](Call& call) {
        call.context().setClientMeta(call.object());
        return Reply::ok();
    });
}

}  // namespace corvane::core
