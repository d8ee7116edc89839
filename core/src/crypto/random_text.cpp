/*
 * Returns random lower-case hex text of 2×bytes characters, for example 32 for 16 bytes.
 */
#include "crypto/random_text.h"

#include <sodium.h>

#include <vector>

namespace corvane::core {

std::string randomHex(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // One extra byte for the terminator that sodium_bin2hex writes; pop_back removes it.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    sodium_memzero(raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

}  // namespace corvane::core
