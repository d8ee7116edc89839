/*
 * Wraps libsodium's padded original-variant base64 in std::string and vector forms.
 */
#include "crypto/base64.h"

#include <sodium.h>

namespace corvane::core {

std::string base64Encode(std::span<const uint8_t> bytes) {
    // sodium_base64_encoded_len counts the terminating NUL as well.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
    // The buffer leaves room for each group of four characters plus slack; for example, "QQ=="
    // gets a 6-byte buffer and decodes to 1 byte.
    std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
    size_t len = 0;
    const char* end = nullptr;
    // If libsodium stops before the end of the text, that counts as failure, so trailing
    // characters are rejected.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

}  // namespace corvane::core
