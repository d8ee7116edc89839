/*
 * Derives an account's Ed25519 signing pair and X25519 box pair from the seeds in its identity's
 * JSON, then signs, seals, opens and checks message content with libsodium. seal signs the
 * payload's JSON text, wraps the text and the base64 signature in an outer JSON object, and seals
 * that to the recipient's box key. open reverses these steps and reports whether the signature and
 * the claimed sender_id match the expected sender. fingerprintOf turns a signature into grouped
 * hex for display, and AccountKeys zeroes its secret halves when destroyed.
 */
#include "content_seal.h"

#include <sodium.h>

#include <stdexcept>

#include "base58.h"
#include "base64.h"
#include "identity.h"

namespace corvane::core {

namespace {

// Only a present value of exactly N bytes converts; a wrong length is treated like a failed
// decode.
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

AccountKeys AccountKeys::of(const Identity& identity) {
    // sodium_init returns a negative value only on failure, and it must succeed before any key is
    // derived.
    if (sodium_init() < 0) {
        throw std::runtime_error("crypto library unavailable");
    }
    // The identity hands its seeds out only in its JSON form; both key pairs are derived from them
    // exactly as the identity derives its own public keys.
    auto j = nlohmann::json::parse(identity.toJson());
    auto identitySeed = fixedBytes<32>(base64Decode(j.value("identity_seed", "")));
    auto prekeySeed = fixedBytes<32>(base64Decode(j.value("prekey_seed", "")));
    // The parsed JSON, seed text included, is released as soon as both seeds are decoded.
    j.clear();
    if (!identitySeed || !prekeySeed) {
        throw std::runtime_error("identity without key seeds");
    }
    AccountKeys keys;
    crypto_sign_seed_keypair(keys.signPublic.data(), keys.signSecret.data(), identitySeed->data());
    crypto_box_seed_keypair(keys.boxPublic.data(), keys.boxSecret.data(), prekeySeed->data());
    // The seeds are wiped once both pairs exist, so only the derived keys carry the secret
    // further.
    sodium_memzero(identitySeed->data(), identitySeed->size());
    sodium_memzero(prekeySeed->data(), prekeySeed->size());
    return keys;
}

// Only the secret halves are zeroed; the public halves are left as they are.
AccountKeys::~AccountKeys() {
    sodium_memzero(signSecret.data(), signSecret.size());
    sodium_memzero(boxSecret.data(), boxSecret.size());
}

std::string ContentSeal::signatureOf(const std::string& text, const AccountKeys& signer) {
    std::array<uint8_t, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, bytesOf(text), text.size(), signer.signSecret.data());
    return base64Encode(sig);
}

bool ContentSeal::verify(const std::string& text, const std::string& signatureBase64,
                         const std::string& senderId) {
    const auto pk = fixedBytes<crypto_sign_PUBLICKEYBYTES>(base58Decode(senderId));
    const auto sig = fixedBytes<crypto_sign_BYTES>(base64Decode(signatureBase64));
    if (!pk || !sig) {
        return false;
    }
    return crypto_sign_verify_detached(sig->data(), bytesOf(text), text.size(), pk->data()) == 0;
}

std::string ContentSeal::fingerprintOf(const std::string& signatureBase64) {
    // A signature that is not base64, or that decodes to no bytes, gives an empty fingerprint.
    const auto sig = base64Decode(signatureBase64);
    if (!sig || sig->empty()) {
        return {};
    }
    std::array<uint8_t, 32> digest{};
    // Unkeyed BLAKE2b over the raw signature bytes, not over its base64 text.
    crypto_generichash(digest.data(), digest.size(), sig->data(), sig->size(), nullptr, 0);
    // 16 groups of four hex digits, eight to a line.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Each step writes two digest bytes as four hex digits; at i = 16 the separator is a newline,
    // so the 16 groups split into two lines of eight.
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

std::optional<std::string> ContentSeal::openText(const std::vector<uint8_t>& body, const AccountKeys& keys) {
    // A body shorter than the seal's overhead cannot hold even an empty message.
    if (body.size() < crypto_box_SEALBYTES) {
        return std::nullopt;
    }
    // The plaintext is exactly the body less the overhead, so a 100-byte body gives 100 -
    // crypto_box_SEALBYTES bytes.
    std::string inner(body.size() - crypto_box_SEALBYTES, '\0');
    if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(inner.data()), body.data(), body.size(),
                             keys.boxPublic.data(), keys.boxSecret.data()) != 0) {
        return std::nullopt;
    }
    return inner;
}

std::vector<uint8_t> ContentSeal::seal(const nlohmann::json& payload, const AccountKeys& sender,
                                       const std::array<uint8_t, 32>& recipientBoxPublic) {
    const std::string text = payload.dump();
    // The signature covers exactly the dumped text, and that text travels as a string, so the
    // receiver checks the same bytes rather than a re-serialized object.
    const nlohmann::json inner = {{"payload", text}, {"sig", signatureOf(text, sender)}};
    return sealText(inner.dump(), recipientBoxPublic);
}

std::optional<OpenedContent> ContentSeal::open(const std::vector<uint8_t>& body, const AccountKeys& recipient,
                                               const std::string& senderId) {
    const auto inner = openText(body, recipient);
    if (!inner) {
        return std::nullopt;
    }
    // Parsing without exceptions yields a discarded value on malformed text, which then fails the
    // is_object check.
    const auto j = nlohmann::json::parse(*inner, nullptr, false);
    if (!j.is_object() || !j.contains("payload") || !j["payload"].is_string() || !j.contains("sig") ||
        !j["sig"].is_string()) {
        return std::nullopt;
    }
    const auto text = j["payload"].get<std::string>();
    OpenedContent out;
    out.payload = nlohmann::json::parse(text, nullptr, false);
    if (!out.payload.is_object()) {
        return std::nullopt;
    }
    out.signature = j["sig"].get<std::string>();
    out.fingerprint = fingerprintOf(out.signature);
    const auto claimed = out.payload.find("sender_id");
    // A payload that opens and parses but names another sender, or whose signature fails, still
    // comes back, with valid set to false.
    out.valid = claimed != out.payload.end() && claimed->is_string() &&
                claimed->get<std::string>() == senderId && verify(text, out.signature, senderId);
    return out;
}

}  // namespace corvane::core
