#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "assembly/core.h"
#include "event_client.h"
#include "temp_dir.h"

namespace corvane::core::bench {

// One registered account with its own core, data directory and event client on a shared relay.
struct Peer {
    testing::TempDir dir;
    std::unique_ptr<Core> core;
    std::unique_ptr<testing::EventClient> client;
    std::string id;

    Peer(const std::string& relay, const std::string& name,
         std::chrono::milliseconds pollInterval = std::chrono::milliseconds(0)) {
        CoreOptions options;
        options.relayDir = relay;
        if (pollInterval.count() > 0) {
            options.pollInterval = pollInterval;
        }
        core = std::make_unique<Core>(options);
        const auto info = core->initPublic(dir.sub("support"));
        client = std::make_unique<testing::EventClient>(info["address"], info["token"].get<std::string>());
        core->registerAccount(dir.sub("support"), dir.sub("cache"), name);
        id = core->call({"getCurrentUser", "", {}}).data["user_id"];
    }
};

// A synchronous call's reply as JSON; a string body is passed as it is.
inline nlohmann::json call(Peer& p, const std::string& method, const nlohmann::json& body) {
    return p.core->call({method, body.is_string() ? body.get<std::string>() : body.dump(), {}}).toJson();
}

}  // namespace corvane::core::bench
