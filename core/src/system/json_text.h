#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corvane::core {

// JSON text of a value that may hold text from outside (a method name, an error message): bytes that
// are not UTF-8 become U+FFFD instead of failing the whole reply.
inline std::string jsonText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvane::core
