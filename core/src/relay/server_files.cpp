// Answers the servers publish over HTTP, here read from files in the relay directory, so a test or a
// demo can announce an upgrade or show news: "app_config.json" (an object) and "top_news.json" (a
// list). Without a file, or with one that does not hold the right JSON, the answer is a configuration
// without upgrade and no news.
#include <fstream>
#include <string>

#include "crypto/peer_json.h"
#include "relay/app_config_watch.h"
#include "system/context.h"
#include "system/registries.h"

namespace corvane::core {

namespace {

// The file's text, or nothing when it is missing or larger than announcements ever are.
std::string readCapped(const std::string& path) {
    constexpr auto kMaxBytes = static_cast<std::streamoff>(kMaxPeerJsonBytes);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0 || size > kMaxBytes) {
        return {};
    }
    std::string text(static_cast<size_t>(size), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

}  // namespace

void registerServerFilesArea(Registries& registries) {
    const MethodRegistry::Options anytime{.needsAccount = false};
    registries.methods.add("http.appConfig", anytime,
                           [](Call& call) { return Reply::ok(readAppConfig(call.context().relayDir())); });
    registries.methods.add("http.topNews", anytime, [](Call& call) {
        // In the file's own key order: which text of an announcement comes first is the publisher's
        // choice, and the client falls back to it.
        const std::string text = readCapped(call.context().relayDir() + "/top_news.json");
        const auto news = parsePeerOrderedJson(text);
        if (!news.is_array()) {
            return Reply::ok(nlohmann::json::array());
        }
        return Reply::okText(news.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    });
}

}  // namespace corvane::core
