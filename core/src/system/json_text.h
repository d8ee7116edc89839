#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "system/reply.h"

namespace corvane::core {

// JSON text of a value that may hold text from outside (a method name, an error message): bytes that
// are not UTF-8 become U+FFFD instead of failing the whole reply.
inline std::string jsonText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string Reply::text() const {
    std::string out = "{\"code\":";
    out.append(std::to_string(code)).append(",\"message\":").append(jsonText(message));
    if (hasData) {
        out.append(",\"data\":").append(dataText.empty() ? jsonText(data) : dataText);
    }
    out.append(1, '}');
    return out;
}

}  // namespace corvane::core
