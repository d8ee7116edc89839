// Answers the servers publish over HTTP, here read from files in the relay directory, so a test or a
// demo can announce an upgrade or show news: "app_config.json" (an object) and "top_news.json" (a
// list). Without a file, or with one that does not hold the right JSON, the answer is a configuration
// without upgrade and no news.
#include "relay/app_config_watch.h"
#include "system/areas.h"
#include "system/context.h"
#include "system/log.h"
#include "system/peer_json.h"

namespace corvane::core {

namespace {

nlohmann::json readJsonFile(const std::string& path) {
    bool present = false;
    auto j = readPeerJsonFile(path, kMaxPeerJsonBytes, &present);
    if (j.is_discarded()) {
        if (present) {
            logDebug("relay", "skipped an unreadable server file");
        }
        return nullptr;
    }
    return j;
}

}  // namespace

void registerServerFilesArea(Registries& registries) {
    const MethodRegistry::Options anytime{.needsAccount = false};
    registries.methods.add("http.appConfig", anytime,
                           [](Call& call) { return Reply::ok(readAppConfig(call.context().relayDir())); });
    registries.methods.add("http.topNews", anytime, [](Call& call) {
        auto j = readJsonFile(call.context().relayDir() + "/top_news.json");
        return Reply::ok(j.is_array() ? std::move(j) : nlohmann::json::array());
    });
}

}  // namespace corvane::core
