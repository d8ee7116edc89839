/*
 * Encrypts and authenticates values with one 32-byte key. The sealed form is a 24-byte nonce
 * followed by the ciphertext and a 16-byte tag. seal draws a new nonce on every call, so sealing
 * the same value twice gives different bytes. open fails on a wrong key, different associated data
 * or any changed byte. The key is wiped when the cipher is destroyed.
 */
#include "crypto/value_cipher.h"

#include <sodium.h>

namespace corvane::core {

namespace {
constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
const unsigned char* bytesOf(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
}  // namespace

ValueCipher::ValueCipher(const std::array<uint8_t, 32>& key) : key_(key) {}

ValueCipher::~ValueCipher() {
    sodium_memzero(key_.data(), key_.size());
}

std::vector<uint8_t> ValueCipher::seal(std::string_view plain, std::string_view associated) const {
    // For example, a 10-byte value seals to 24 + 10 + 16 = 50 bytes.
    std::vector<uint8_t> out(kNonce + plain.size() + kTag);
    randombytes_buf(out.data(), kNonce);
    unsigned long long len = 0;
    // The nonce is read from the start of out, and the ciphertext with its tag is written right
    // after it; len comes back as plain size plus 16.
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kNonce, &len, bytesOf(plain), plain.size(),
                                               bytesOf(associated), associated.size(), nullptr, out.data(),
                                               key_.data());
    out.resize(kNonce + len);
    return out;
}

std::optional<std::string> ValueCipher::open(const std::vector<uint8_t>& sealed,
                                             std::string_view associated) const {
    // Anything shorter than 40 bytes cannot hold a nonce and a tag.
    if (sealed.size() < kNonce + kTag) {
        return std::nullopt;
    }
    std::string plain(sealed.size() - kNonce - kTag, '\0');
    unsigned long long len = 0;
    // The first 24 bytes are the nonce, and the rest is ciphertext plus tag.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &len,
                                                   nullptr, sealed.data() + kNonce, sealed.size() - kNonce,
                                                   bytesOf(associated), associated.size(), sealed.data(),
                                                   key_.data()) != 0) {
        return std::nullopt;
    }
    // On success len is sealed size minus 40, so this only confirms the length.
    plain.resize(len);
    return plain;
}

}  // namespace corvane::core
