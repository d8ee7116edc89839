#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvane::core {

// The servers' application configuration, here the relay directory's "app_config.json". Without the
// file, or with one that is not a JSON object, it reads as an empty object.
nlohmann::json readAppConfig(const std::string& relayDir);

// Notices when the configuration file changes between two looks, so the client can fetch it again.
class AppConfigWatch {
public:
    explicit AppConfigWatch(std::string relayDir) : path_(std::move(relayDir) + "/app_config.json") {}

    // True when the file was written, created or removed since the last look. The first look only
    // takes note of what is there.
    bool changed();

private:
    struct Stamp {
        bool exists = false;
        int64_t writtenSec = 0;
        int64_t writtenNsec = 0;
        int64_t size = 0;
        uint64_t inode = 0;  // a file put in place by a rename
        bool operator==(const Stamp&) const = default;
    };
    std::string path_;
    std::optional<Stamp> last_;
};

// The forceUpgrade payload {"latest_version", "download_url"} when the configuration forces this
// platform's clients to upgrade, else nothing. Fields of the wrong type read as empty.
std::optional<nlohmann::json> forcedUpgradeNotice(const nlohmann::json& config);

}  // namespace corvane::core
