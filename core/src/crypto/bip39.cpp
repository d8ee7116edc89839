/*
 * Converts between BIP-39 English phrases and their entropy, and stretches a phrase into a 64-byte
 * seed, using libsodium for SHA-256 and HMAC-SHA512. Phrases are split on runs of white space and
 * their words are looked up in the sorted list. Bits are packed most significant first into 11-bit
 * word indices, followed by a checksum taken from the first hash byte.
 */
#include "crypto/bip39.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace corvane::core {

namespace {

std::vector<std::string_view> splitWords(std::string_view phrase) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < phrase.size()) {
        // Leading white space is skipped; a trailing run leaves start equal to i, so no empty word
        // is added.
        while (i < phrase.size() && std::isspace(static_cast<unsigned char>(phrase[i]))) {
            ++i;
        }
        const size_t start = i;
        while (i < phrase.size() && !std::isspace(static_cast<unsigned char>(phrase[i]))) {
            ++i;
        }
        if (i > start) {
            words.push_back(phrase.substr(start, i - start));
        }
    }
    return words;
}

int wordIndex(std::string_view word) {
    // The list is sorted, so a binary search finds a word.
    const auto it = std::lower_bound(kBip39English.begin(), kBip39English.end(), word);
    return it != kBip39English.end() && *it == word ? static_cast<int>(it - kBip39English.begin()) : -1;
}

// Bit 0 is the top bit of the first byte.
bool bitAt(const std::vector<uint8_t>& bytes, size_t bit) {
    return (bytes[bit / 8] >> (7 - bit % 8)) & 1;
}

}  // namespace

std::string entropyToMnemonic(std::span<const uint8_t> entropy) {
    // The allowed sizes are 16, 20, 24, 28 and 32 bytes.
    if (entropy.size() < 16 || entropy.size() > 32 || entropy.size() % 4 != 0) {
        throw std::invalid_argument("entropy must be 16 to 32 bytes, a multiple of 4");
    }
    std::vector<uint8_t> bits(entropy.begin(), entropy.end());
    uint8_t hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, entropy.data(), entropy.size());
    bits.push_back(hash[0]);  // the checksum is the first entropy-bits/32 bits of the hash
    // Example: 16 bytes give 128 + 4 = 132 bits, or 12 words; 32 bytes give 256 + 8 = 264 bits, or
    // 24 words, which uses the whole hash byte.
    const size_t totalBits = entropy.size() * 8 + entropy.size() * 8 / 32;
    std::string out;
    // Bits of the appended hash byte beyond the checksum are never read, because totalBits / 11
    // words stop before them.
    for (size_t w = 0; w < totalBits / 11; ++w) {
        int index = 0;
        for (size_t b = 0; b < 11; ++b) {
            index = (index << 1) | (bitAt(bits, w * 11 + b) ? 1 : 0);
        }
        if (!out.empty()) {
            out += ' ';
        }
        out += kBip39English[static_cast<size_t>(index)];
    }
    return out;
}

std::optional<std::vector<uint8_t>> mnemonicToEntropy(std::string_view phrase) {
    const auto words = splitWords(phrase);
    // 12 to 24 words in steps of 3 match the entropy sizes that entropyToMnemonic accepts.
    if (words.size() < 12 || words.size() > 24 || words.size() % 3 != 0) {
        return std::nullopt;
    }
    const size_t totalBits = words.size() * 11;
    // 12 words give 132 bits, a 4-bit checksum and 16 bytes of entropy; 24 words give 264 bits, an
    // 8-bit checksum and 32 bytes of entropy.
    const size_t checksumBits = totalBits / 33;
    const size_t entropyBytes = (totalBits - checksumBits) / 8;
    std::vector<uint8_t> bits((totalBits + 7) / 8, 0);
    for (size_t w = 0; w < words.size(); ++w) {
        const int index = wordIndex(words[w]);
        if (index < 0) {
            return std::nullopt;
        }
        for (size_t b = 0; b < 11; ++b) {
            if ((index >> (10 - b)) & 1) {
                const size_t bit = w * 11 + b;
                bits[bit / 8] |= static_cast<uint8_t>(1u << (7 - bit % 8));
            }
        }
    }
    // The entropy ends on a byte boundary, so the checksum starts at bit entropyBytes * 8.
    std::vector<uint8_t> entropy(bits.begin(), bits.begin() + static_cast<long>(entropyBytes));
    uint8_t hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, entropy.data(), entropy.size());
    // Only the first checksumBits bits of hash[0] are compared, most significant first.
    for (size_t b = 0; b < checksumBits; ++b) {
        const bool expected = (hash[0] >> (7 - b)) & 1;
        if (bitAt(bits, entropyBytes * 8 + b) != expected) {
            return std::nullopt;
        }
    }
    return entropy;
}

std::string normalizeMnemonic(std::string_view phrase) {
    std::string out;
    for (auto w : splitWords(phrase)) {
        if (!out.empty()) {
            out += ' ';
        }
        out += w;
    }
    return out;
}

std::array<uint8_t, 64> mnemonicToSeed(std::string_view phrase, std::string_view passphrase) {
    // The phrase is normalized first, so different white space between words gives the same seed.
    const std::string password = normalizeMnemonic(phrase);
    const std::string salt = "mnemonic" + std::string(passphrase);
    // PBKDF2 with one output block: U1 = HMAC(P, S || INT(1)), Ui = HMAC(P, Ui-1), T = U1 ^ ... ^ U2048.
    const auto* key = reinterpret_cast<const unsigned char*>(password.data());
    std::array<uint8_t, 64> u{};
    crypto_auth_hmacsha512_state st;
    crypto_auth_hmacsha512_init(&st, key, password.size());
    crypto_auth_hmacsha512_update(&st, reinterpret_cast<const unsigned char*>(salt.data()), salt.size());
    const unsigned char blockIndex[4] = {0, 0, 0, 1};
    crypto_auth_hmacsha512_update(&st, blockIndex, sizeof blockIndex);
    crypto_auth_hmacsha512_final(&st, u.data());
    std::array<uint8_t, 64> t = u;
    // The first HMAC above plus 2047 here make 2048 rounds; one 64-byte block is enough because
    // the seed is as long as one HMAC-SHA512 output.
    for (int i = 1; i < 2048; ++i) {
        crypto_auth_hmacsha512_init(&st, key, password.size());
        crypto_auth_hmacsha512_update(&st, u.data(), u.size());
        crypto_auth_hmacsha512_final(&st, u.data());
        for (size_t k = 0; k < t.size(); ++k) {
            t[k] ^= u[k];
        }
    }
    // The intermediate block and the HMAC state are wiped, so only t leaves this function.
    sodium_memzero(u.data(), u.size());
    sodium_memzero(&st, sizeof st);
    return t;
}

}  // namespace corvane::core
