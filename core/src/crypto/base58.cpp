/*
 * Converts between bytes and Base58 text by changing the base of a big number held as a vector of
 * little-endian digits, with each leading zero byte mapped to a leading '1'.
 */
#include "crypto/base58.h"

#include <algorithm>

namespace corvane::core {

namespace {
constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
}

std::string base58Encode(std::span<const uint8_t> bytes) {
    size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0) {
        ++zeros;
    }
    // Each input byte multiplies the number so far by 256 and adds the byte. Example: {0x00, 0x3A}
    // gives "121", which is one '1' for the zero byte and "21" for 58.
    std::vector<uint8_t> digits;  // base-58 digits, least significant first
    for (size_t i = zeros; i < bytes.size(); ++i) {
        int carry = bytes[i];
        for (auto& d : digits) {
            carry += d * 256;
            d = static_cast<uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<uint8_t>(carry % 58));
            carry /= 58;
        }
    }
    std::string out(zeros, '1');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        out += kAlphabet[*it];
    }
    return out;
}

std::optional<std::vector<uint8_t>> base58Decode(std::string_view text) {
    size_t ones = 0;
    while (ones < text.size() && text[ones] == '1') {
        ++ones;
    }
    std::vector<uint8_t> bytes;  // least significant first
    for (size_t i = ones; i < text.size(); ++i) {
        const auto pos = kAlphabet.find(text[i]);
        // Any character outside the alphabet fails the whole decode.
        if (pos == std::string_view::npos) {
            return std::nullopt;
        }
        int carry = static_cast<int>(pos);
        for (auto& b : bytes) {
            carry += b * 58;
            b = static_cast<uint8_t>(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            bytes.push_back(static_cast<uint8_t>(carry & 0xff));
            carry >>= 8;
        }
    }
    // Empty text decodes to an empty vector.
    std::vector<uint8_t> out(ones, 0);
    out.insert(out.end(), bytes.rbegin(), bytes.rend());
    return out;
}

}  // namespace corvane::core
