/*
 * Signs and seals JSON content for one recipient and opens it again, with the account's Identity
 * doing the signing and the box opening. seal dumps the payload, signs that exact text, wraps the
 * text and the base64 signature in an outer object, and seals it to the recipient's X25519 key.
 * open unseals the body, parses both layers through parsePeerJson with a one-megabyte bound, and
 * returns the content with a fingerprint and a valid flag. A failure to unseal or parse gives
 * nothing, while a wrong signature or sender id still gives content, marked invalid.
 */
#include "crypto/content_seal.h"

#include <sodium.h>

#include <stdexcept>

#include "crypto/base58.h"
#include "crypto/base64.h"
#include "crypto/identity.h"
#include "crypto/peer_json.h"

namespace corvane::core {

namespace {

// An envelope body is at most a megabyte (the mailbox drops larger ones unread).
constexpr size_t kMaxSealedBytes = 1024 * 1024;

// Only a decoded value of exactly N bytes converts; a failed decode or any other length gives
// nothing.
template <size_t N>
std::optional<std::array<uint8_t, N>> fixedBytes(const std::optional<std::vector<uint8_t>>& bytes) {
    if (!bytes || bytes->size() != N) {
        return std::nullopt;
    }
    std::array<uint8_t, N> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string ContentSeal::signatureOf(const std::string& text, const Identity& signer) {
    return base64Encode(signer.sign({bytesOf(text), text.size()}));
}

bool ContentSeal::verify(const std::string& text, const std::string& signatureBase64,
                         const std::string& senderId) {
    // The sender id decodes straight to the Ed25519 public key, so an id that is not Base58 of
    // exactly 32 bytes fails verification.
    const auto pk = fixedBytes<crypto_sign_PUBLICKEYBYTES>(base58Decode(senderId));
    const auto sig = fixedBytes<crypto_sign_BYTES>(base64Decode(signatureBase64));
    if (!pk || !sig) {
        return false;
    }
    return crypto_sign_verify_detached(sig->data(), bytesOf(text), text.size(), pk->data()) == 0;
}

std::string ContentSeal::fingerprintOf(const std::string& signatureBase64) {
    const auto sig = base64Decode(signatureBase64);
    if (!sig || sig->empty()) {
        return {};
    }
    std::array<uint8_t, 32> digest{};
    crypto_generichash(digest.data(), digest.size(), sig->data(), sig->size(), nullptr, 0);
    // 16 groups of four hex digits, eight to a line.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Each group is two digest bytes; a newline at i = 16 splits the 16 groups into two lines of
    // eight.
    for (size_t i = 0; i < digest.size(); i += 2) {
        if (i > 0) {
            out += (i % 16 == 0) ? '\n' : ' ';
        }
        for (size_t k = i; k < i + 2; ++k) {
            out += kHex[digest[k] >> 4];
            out += kHex[digest[k] & 0xF];
        }
    }
    return out;
}

std::optional<std::array<uint8_t, 32>> ContentSeal::boxKeyFromBase64(const std::string& text) {
    return fixedBytes<crypto_box_PUBLICKEYBYTES>(base64Decode(text));
}

std::vector<uint8_t> ContentSeal::sealText(const std::string& inner,
                                           const std::array<uint8_t, 32>& boxPublic) {
    std::vector<uint8_t> out(inner.size() + crypto_box_SEALBYTES);
    if (crypto_box_seal(out.data(), bytesOf(inner), inner.size(), boxPublic.data()) != 0) {
        throw std::runtime_error("sealing failed");
    }
    return out;
}

std::optional<std::string> ContentSeal::openText(const std::vector<uint8_t>& body, const Identity& identity) {
    // Whether the body opens is decided by Identity::openSealed; the plaintext bytes are copied
    // into a string unchanged.
    const auto plain = identity.openSealed(body);
    if (!plain) {
        return std::nullopt;
    }
    return std::string(plain->begin(), plain->end());
}

std::vector<uint8_t> ContentSeal::seal(const nlohmann::json& payload, const Identity& sender,
                                       const std::array<uint8_t, 32>& recipientBoxPublic) {
    const std::string text = payload.dump();
    // The signature covers exactly the dumped text, and that text travels as a string, so the
    // receiver verifies the same bytes.
    const nlohmann::json inner = {{"payload", text}, {"sig", signatureOf(text, sender)}};
    return sealText(inner.dump(), recipientBoxPublic);
}

std::optional<OpenedContent> ContentSeal::open(const std::vector<uint8_t>& body, const Identity& recipient,
                                               const std::string& senderId) {
    const auto inner = openText(body, recipient);
    if (!inner) {
        return std::nullopt;
    }
    // Both layers come from whoever could post to the mailbox: bounded before anything reads them.
    const auto j = parsePeerJson(*inner, kMaxSealedBytes);
    // A missing or non-string "payload" or "sig" gives nothing rather than invalid content.
    if (!j.is_object() || !j.contains("payload") || !j["payload"].is_string() || !j.contains("sig") ||
        !j["sig"].is_string()) {
        return std::nullopt;
    }
    const auto text = j["payload"].get<std::string>();
    OpenedContent out;
    // The payload is a second JSON text and is parsed with the same bound.
    out.payload = parsePeerJson(text, kMaxSealedBytes);
    if (!out.payload.is_object()) {
        return std::nullopt;
    }
    out.signature = j["sig"].get<std::string>();
    out.fingerprint = fingerprintOf(out.signature);
    const auto claimed = out.payload.find("sender_id");
    // The sender_id comparison runs first, so a payload naming someone else is marked invalid
    // without its signature being checked.
    out.valid = claimed != out.payload.end() && claimed->is_string() &&
                claimed->get<std::string>() == senderId && verify(text, out.signature, senderId);
    return out;
}

}  // namespace corvane::core
