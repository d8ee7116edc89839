#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::core {

// The English BIP-39 word list, embedded at build time from core/data/bip39_english.txt.
extern const std::array<std::string_view, 2048> kBip39English;

// BIP-39 phrase of 16 to 32 bytes of entropy (a multiple of 4); 16 bytes give 12 words.
std::string entropyToMnemonic(std::span<const uint8_t> entropy);

// The entropy of a phrase; nothing when a word is unknown, the count is wrong or the checksum fails.
// Words may be separated by any run of white space.
std::optional<std::vector<uint8_t>> mnemonicToEntropy(std::string_view phrase);

// The words of a phrase joined by single spaces.
std::string normalizeMnemonic(std::string_view phrase);

// The 64-byte BIP-39 seed: PBKDF2-HMAC-SHA512 of the phrase, salt "mnemonic" + passphrase, 2048 rounds.
std::array<uint8_t, 64> mnemonicToSeed(std::string_view phrase, std::string_view passphrase = "");

}  // namespace corvane::core
