/*
 * Turns a Request's argument text into JSON and reads typed fields from a parsed object body.
 * object() and array() parse the text and check its top-level shape, and the require and optional
 * readers then pull fields from that object. Every failure is thrown as MethodError with
 * kCodeBadRequest, so a handler can call these in sequence and let the dispatcher turn the first
 * failure into a reply.
 */
#include "system/request.h"

#include "system/reply.h"

namespace corvane::core {

namespace {
nlohmann::json parse(const std::string& args) {
    // Parsing with exceptions off yields a discarded value on bad text, which becomes a
    // bad-request MethodError instead of a parse exception from the library.
    auto j = nlohmann::json::parse(args, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) {
        throw MethodError(kCodeBadRequest, "arguments are not JSON");
    }
    return j;
}

[[noreturn]] void badField(std::string_view key, std::string_view what) {
    // The message quotes the key: key "ids" with "is missing" gives "\"ids\" is missing".
    throw MethodError(kCodeBadRequest, "\"" + std::string(key) + "\" " + std::string(what));
}
}  // namespace

nlohmann::json Request::object() const {
    auto j = parse(args);
    if (!j.is_object()) {
        throw MethodError(kCodeBadRequest, "arguments must be a JSON object");
    }
    return j;
}

nlohmann::json Request::array() const {
    auto j = parse(args);
    if (!j.is_array()) {
        throw MethodError(kCodeBadRequest, "arguments must be a JSON array");
    }
    return j;
}

// Returns a reference into body, so it is valid only while body lives.
const nlohmann::json& requireValue(const nlohmann::json& body, std::string_view key) {
    const auto it = body.find(key);
    if (it == body.end()) {
        badField(key, "is missing");
    }
    return *it;
}

std::string requireString(const nlohmann::json& body, std::string_view key) {
    const auto& v = requireValue(body, key);
    if (!v.is_string()) {
        badField(key, "must be a string");
    }
    return v.get<std::string>();
}

std::vector<std::string> requireStringArray(const nlohmann::json& body, std::string_view key) {
    const auto& v = requireValue(body, key);
    if (!v.is_array()) {
        badField(key, "must be an array of strings");
    }
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        // One non-string element fails the whole array, with the same message a non-array gets.
        if (!item.is_string()) {
            badField(key, "must be an array of strings");
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

int64_t optionalInt(const nlohmann::json& body, std::string_view key, int64_t fallback) {
    const auto it = body.find(key);
    // An explicit null counts as absent, so {"limit": null} gives the fallback.
    if (it == body.end() || it->is_null()) {
        return fallback;
    }
    // A floating value such as 5.0 is refused here even though it is whole.
    if (!it->is_number_integer()) {
        badField(key, "must be an integer");
    }
    return it->get<int64_t>();
}

}  // namespace corvane::core
