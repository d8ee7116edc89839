// The local debug server, started on demand.
#include "debug/debug_server.h"
#include "system/context.h"
#include "system/registries.h"

namespace corvane::core {

void registerDebugArea(Registries& registries) {
    // Without an open account (or a server) there is nothing to look at: an empty answer, which the
    // client shows as no server. The first call with an account starts the server.
    registries.methods.add("debug.routes", {.needsAccount = false}, [](Call& call) {
        const nlohmann::json none = {{"address", ""}, {"password", ""}, {"routes", nlohmann::json::array()}};
        auto* server = call.context().debugServer();
        if (server == nullptr || call.context().account() == nullptr) {
            return Reply::ok(none);
        }
        auto routes = server->start();
        if (call.context().account() == nullptr) {  // closed or wiped meanwhile
            server->stop();
            return Reply::ok(none);
        }
        return Reply::ok(std::move(routes));
    });
}

}  // namespace corvane::core
