#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::core {

// Seals values at rest with XChaCha20-Poly1305 and a random nonce. The associated data (the entry's
// key) ties a sealed value to its place, so a value copied under another key does not open.
class ValueCipher {
public:
    explicit ValueCipher(const std::array<uint8_t, 32>& key);
    ~ValueCipher();
    ValueCipher(const ValueCipher&) = delete;
    ValueCipher& operator=(const ValueCipher&) = delete;

    std::vector<uint8_t> seal(std::string_view plain, std::string_view associated) const;
    // Nothing when the bytes were not sealed by this key for this associated data.
    std::optional<std::string> open(const std::vector<uint8_t>& sealed, std::string_view associated) const;

private:
    std::array<uint8_t, 32> key_;
};

}  // namespace corvane::core
