// Build information and the client's metadata.
#include "system/registries.h"

#ifndef CORVANE_CORE_COMMIT
// Used when the build does not define the commit, so goBuildInfo always has a value to report.
#define CORVANE_CORE_COMMIT "unknown"
#endif

namespace corvane::core {

void registerSystemArea(Registries& registries) {
    auto& methods = registries.methods;
    // Options for methods that can be called before any account is open.
    const MethodRegistry::Options always{.needsAccount = false};

    methods.add("system.goBuildInfo", always, [](Call&) {
        return Reply::ok({{"commit", CORVANE_CORE_COMMIT}});
    });

    // Needs no account, so the client's metadata can be set before one is open.
    methods.add("public.setClientMeta", {.needsAccount = false, .applyOnCall = true}, [](Call& call) {
        call.context().setClientMeta(call.object());
        return Reply::ok();
    });
}

}  // namespace corvane::core
