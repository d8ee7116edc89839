/*
 * Parses JSON from peers, the relay or shared files under a byte limit and a nesting limit, and
 * reads typed fields from it. Both parse entry points share one template: it refuses oversized
 * text before parsing, and its callback aborts the parse at the first container that is too deep.
 * Every parse failure gives a discarded value rather than an exception. The peer* readers throw
 * PeerInputError naming the field, while intOr and textOr fall back quietly.
 */
#include "crypto/peer_json.h"

#include <fstream>
#include <iterator>

namespace corvane::core {

namespace {

// Thrown only by the depth callback and caught in parseBounded, so the depth stop never leaves
// this file.
struct TooDeep {};

[[noreturn]] void refuse(std::string_view key, std::string_view what) {
    // For example "\"name\" is too long".
    throw PeerInputError("\"" + std::string(key) + "\" " + std::string(what));
}

// One bounded parse for both kinds of value: the callback sees the depth of every value as it starts,
// and the parse stops at the first one that is too deep, so no deep structure is ever built.
template <class Json>
Json parseBounded(std::string_view text, size_t maxBytes) {
    if (text.size() > maxBytes) {
        return Json(Json::value_t::discarded);
    }
    // The callback reports the depth before a container opens, and the top-level container is at
    // depth 0. With a limit of 32, depths 0 to 31 pass: 32 nested brackets parse and 33 are
    // refused.
    const typename Json::parser_callback_t bound = [](int depth, typename Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxPeerJsonDepth) {
            throw TooDeep{};
        }
        // Every value is kept; only the depth rule ends the parse.
        return true;
    };
    try {
        // Malformed text gives a discarded value instead of throwing; only TooDeep escapes the
        // parser.
        return Json::parse(text.begin(), text.end(), bound, /*allow_exceptions=*/false);
    } catch (const TooDeep&) {
        return Json(Json::value_t::discarded);
    }
}

}  // namespace

nlohmann::json parsePeerJson(std::string_view text, size_t maxBytes) {
    return parseBounded<nlohmann::json>(text, maxBytes);
}

nlohmann::ordered_json parsePeerOrderedJson(std::string_view text, size_t maxBytes) {
    return parseBounded<nlohmann::ordered_json>(text, maxBytes);
}

// Discarded values and non-objects such as arrays or numbers both give nothing.
std::optional<nlohmann::json> parsePeerObject(std::string_view text, size_t maxBytes) {
    auto j = parsePeerJson(text, maxBytes);
    if (!j.is_object()) {
        return std::nullopt;
    }
    return j;
}

nlohmann::json readPeerJsonFile(const std::string& path, size_t maxBytes, bool* present) {
    std::ifstream in(path, std::ios::binary);
    // Set from whether the file opened, so a file that opens but is too large or not JSON reports
    // present and gives a discarded value.
    if (present != nullptr) {
        *present = static_cast<bool>(in);
    }
    if (!in) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    // One byte past the bound is enough to know the file is too large; the rest is never read.
    std::string text(maxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Keeps only the bytes actually read; otherwise the trailing zeros of a short file would be
    // parsed.
    text.resize(static_cast<size_t>(in.gcount()));
    return parsePeerJson(text, maxBytes);
}

// Throws when the key is missing, is not a string, or is longer than maxBytes bytes.
std::string peerText(const nlohmann::json& object, std::string_view key, size_t maxBytes) {
    const auto it = object.find(key);
    if (it == object.end()) {
        refuse(key, "is missing");
    }
    if (!it->is_string()) {
        refuse(key, "must be a text");
    }
    auto text = it->get<std::string>();
    if (text.size() > maxBytes) {
        refuse(key, "is too long");
    }
    return text;
}

// Absent and null both give an empty text, which the caller cannot tell apart from "".
std::string peerOptionalText(const nlohmann::json& object, std::string_view key, size_t maxBytes) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    return peerText(object, key, maxBytes);
}

// An absent or null value gives the fallback without a range check; a float such as 3.0 is refused
// as not an integer.
int64_t peerInt(const nlohmann::json& object, std::string_view key, int64_t fallback, int64_t min,
                int64_t max) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_number_integer()) {
        refuse(key, "must be an integer");
    }
    // An unsigned value above INT64_MAX, such as 2^63, would wrap when read as int64_t, so it is
    // refused first.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        refuse(key, "is out of range");
    }
    const auto value = it->get<int64_t>();
    if (value < min || value > max) {
        refuse(key, "is out of range");
    }
    return value;
}

// Also accepts a non-object, such as a discarded parse, and returns the fallback; there is no
// range check.
int64_t intOr(const nlohmann::json& object, std::string_view key, int64_t fallback) {
    if (!object.is_object()) {
        return fallback;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) {
        return fallback;
    }
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        return fallback;
    }
    return it->get<int64_t>();
}

// Any non-string value, including null or a number, gives the fallback.
std::string textOr(const nlohmann::json& object, std::string_view key, std::string fallback) {
    if (!object.is_object()) {
        return fallback;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return fallback;
    }
    return it->get<std::string>();
}

}  // namespace corvane::core
