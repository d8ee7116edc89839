#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::core {

// What a peer or the relay sent cannot be read: the envelope carrying it is consumed and dropped,
// never retried.
class PeerInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bounds on JSON that comes from outside: a text larger than this is not parsed at all, and a value
// nested deeper is refused while parsing (before anything recursive such as dump() can meet it).
constexpr size_t kMaxPeerJsonBytes = 256 * 1024;
constexpr int kMaxPeerJsonDepth = 32;

// The parsed value, or a discarded value (is_discarded()) when the text is not JSON, too large or too
// deeply nested.
nlohmann::json parsePeerJson(std::string_view text, size_t maxBytes = kMaxPeerJsonBytes);
// The same, keeping the keys in the order the text has them (for a file passed on as it was written).
nlohmann::ordered_json parsePeerOrderedJson(std::string_view text, size_t maxBytes = kMaxPeerJsonBytes);
// The same for an object: nothing unless the text is a JSON object within the bounds.
std::optional<nlohmann::json> parsePeerObject(std::string_view text, size_t maxBytes = kMaxPeerJsonBytes);
// A JSON file anyone with the relay folder can write (announcements, configuration): read only when it
// is at most `maxBytes`, then parsed under the same bounds. A discarded value when it is missing, too
// large or unreadable; `present` (optional) tells a missing file from a bad one.
nlohmann::json readPeerJsonFile(const std::string& path, size_t maxBytes = kMaxPeerJsonBytes,
                                bool* present = nullptr);

// Typed fields of a received object, checked once on receipt. Each throws PeerInputError naming the
// field when it is present with another type or outside its bounds.
std::string peerText(const nlohmann::json& object, std::string_view key, size_t maxBytes);
std::string peerOptionalText(const nlohmann::json& object, std::string_view key, size_t maxBytes);
int64_t peerInt(const nlohmann::json& object, std::string_view key, int64_t fallback, int64_t min,
                int64_t max);

// Type-tolerant readers of stored JSON (rows written before a check existed, or by an older version):
// the fallback for anything missing or of another type; they never throw.
int64_t intOr(const nlohmann::json& object, std::string_view key, int64_t fallback);
std::string textOr(const nlohmann::json& object, std::string_view key, std::string fallback = {});

}  // namespace corvane::core
