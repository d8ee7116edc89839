#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::core {

// Base58 with the Bitcoin alphabet (no 0, O, I or l); leading zero bytes become leading '1's.
std::string base58Encode(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> base58Decode(std::string_view text);

}  // namespace corvane::core
