#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::core {

// One method call as it crossed the C boundary, copied so nothing points into the caller's memory.
struct Request {
    std::string method;
    std::string args;            // JSON text, a bare text, or empty, as the method takes it
    std::vector<uint8_t> bytes;  // the byte buffer of the "complex" calls

    // The arguments as a JSON object; a MethodError(kCodeBadRequest) otherwise.
    nlohmann::json object() const;
    // The arguments as a JSON array; a MethodError(kCodeBadRequest) otherwise.
    nlohmann::json array() const;
};

// Readers of fields of a JSON object body, each failing with kCodeBadRequest and a message naming the
// field when it is missing or of another type.
std::string requireString(const nlohmann::json& body, std::string_view key);
std::vector<std::string> requireStringArray(const nlohmann::json& body, std::string_view key);
int64_t optionalInt(const nlohmann::json& body, std::string_view key, int64_t fallback);
const nlohmann::json& requireValue(const nlohmann::json& body, std::string_view key);

}  // namespace corvane::core
