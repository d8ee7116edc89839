/*
 * Padded standard base64 conversion.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::core {

// Standard base64 with padding.
std::string base64Encode(std::span<const uint8_t> bytes);
// Gives nothing unless all of the text decodes.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace corvane::core
