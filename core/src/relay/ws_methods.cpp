// The connection to the servers, as the mailbox poller keeps it.
#include "system/registries.h"

namespace corvane::core {

void registerWsArea(Registries& registries) {
    auto& methods = registries.methods;

    methods.add("ws.getConnectionStatus", {},
                [](Call& call) { return Reply::ok(call.context().connection().snapshot().status); });

    methods.add("ws.getConnectedNodeInfo", {}, [](Call& call) {
        return Reply::ok({{"host", call.context().connection().snapshot().node}, {"cert_fp", ""}});
    });

    // Group subscriptions are implicit in mailbox polling; there is nothing to undo.
    methods.add("ws.unsubscribeGroup", {}, [](Call&) { return Reply::ok(); });
}

}  // namespace corvane::core
