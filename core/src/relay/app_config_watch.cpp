/*
 * Reads the relay directory's app_config.json under a 64 KiB cap, reports changes to it by
 * comparing one stat snapshot per call with the previous one, and builds the force-upgrade payload
 * from this platform's prefixed keys. AppConfigWatch keeps only the last snapshot, so its first
 * changed() call just records what is there.
 */
#include "relay/app_config_watch.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "crypto/peer_json.h"

namespace corvane::core {

namespace {

// The prefix of this platform's entries in the configuration.
#ifdef __APPLE__
constexpr const char* kPlatform = "macos";
#else
constexpr const char* kPlatform = "linux";
#endif

// The configuration is a small object; anything larger is not read.
constexpr std::uintmax_t kMaxConfigBytes = 64 * 1024;

// A missing key and a value that is not a string both give an empty string, so a number under the
// key reads as "".
std::string textField(const nlohmann::json& config, const std::string& key) {
    const auto it = config.find(key);
    return it != config.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

nlohmann::json readAppConfig(const std::string& relayDir) {
    const std::string path = relayDir + "/app_config.json";
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A missing file already fails here, so the empty object is returned without opening anything.
    if (ec || size > kMaxConfigBytes) {
        return nlohmann::json::object();
    }
    auto j = readPeerJsonFile(path, kMaxConfigBytes);
    return j.is_object() ? j : nlohmann::json::object();
}

bool AppConfigWatch::changed() {
    // One look a poll round: a single stat, not one call per property.
    Stamp now;
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        now = {true, static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec),
               static_cast<int64_t>(st.st_size), static_cast<uint64_t>(st.st_ino)};
    }
    // With no earlier stamp the first call returns false; a removed file, or a path that is now a
    // directory, keeps the default stamp with exists false, which differs from any stamp of a
    // present file.
    const bool differs = last_.has_value() && !(*last_ == now);
    last_ = now;
    return differs;
}

std::optional<nlohmann::json> forcedUpgradeNotice(const nlohmann::json& config) {
    const std::string prefix = kPlatform;
    const auto it = config.find(prefix + "_force_upgrade");
    // On Linux the key is "linux_force_upgrade"; only a JSON true goes on, so the string "true" or
    // the number 1 gives nothing.
    if (it == config.end() || !it->is_boolean() || !it->get<bool>()) {
        return std::nullopt;
    }
    return nlohmann::json{{"latest_version", textField(config, prefix + "_latest_version")},
                          {"download_url", textField(config, prefix + "_download_url")}};
}

}  // namespace corvane::core
