/*
 * Derives an account's Ed25519 identity key and X25519 prekey from two 32-byte seeds, and writes
 * and reopens them as a checked JSON text. A recovery phrase becomes a BIP-39 master seed, which
 * is hashed under two different keys into the two seeds. The private constructor turns the seeds
 * into keypairs and the user id. parse reverses toJson: it checks the version, both seeds, that a
 * kept phrase still yields the identity seed, that the recomputed user id matches, and then the
 * keyed tag, whose key is itself derived from the identity seed. The destructor wipes the seeds
 * and both secret keys.
 */
#include "crypto/identity.h"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "crypto/base58.h"
#include "crypto/base64.h"
#include "crypto/bip39.h"

namespace corvane::core {

namespace {

// Written by toJson and required by parse: a text without "version" reads as 0 and is refused like
// any other number.
constexpr int kIdentityVersion = 1;

// The pair derived from one phrase; the same phrase always gives the same pair.
struct Seeds {
    Identity::Seed identity;
    Identity::Seed prekey;
};

// Both seeds from the BIP-39 seed of the phrase, each under its own hash key.
Seeds seedsOfPhrase(std::string_view phrase) {
    // Hashing one master seed under two distinct keys gives two unrelated 32-byte seeds; the
    // master is wiped once both are made.
    auto master = mnemonicToSeed(phrase);
    Seeds s{};
    static constexpr std::string_view kIdentityKey = "corvane/identity/ed25519";
    static constexpr std::string_view kPrekeyKey = "corvane/prekey/x25519";
    crypto_generichash(s.identity.data(), s.identity.size(), master.data(), master.size(),
                       reinterpret_cast<const unsigned char*>(kIdentityKey.data()), kIdentityKey.size());
    crypto_generichash(s.prekey.data(), s.prekey.size(), master.data(), master.size(),
                       reinterpret_cast<const unsigned char*>(kPrekeyKey.data()), kPrekeyKey.size());
    sodium_memzero(master.data(), master.size());
    return s;
}

// Binds every field of the JSON text together, so that changing any one of them is noticed.
std::string integrityTag(const Identity& id, const std::string& identitySeed, const std::string& prekeySeed) {
    // Subkey 1 under "CvIdMac_" is the tag's key; it comes from the identity seed, so a changed
    // seed also changes the key.
    auto key = id.deriveKey(1, "CvIdMac_");
    // The seeds enter as their base64 texts, not as bytes, so parse must pass the exact strings it
    // read. Fields are newline-separated in a fixed order.
    const std::string msg = std::to_string(kIdentityVersion) + '\n' + id.userId() + '\n' + identitySeed +
                            '\n' + prekeySeed + '\n' + id.mnemonic();
    std::array<uint8_t, 32> tag{};
    crypto_generichash(tag.data(), tag.size(), reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                       key.data(), key.size());
    sodium_memzero(key.data(), key.size());
    return base64Encode(tag);
}

// A seed only when the key is present, is a string, decodes as base64 and gives exactly 32 bytes;
// the decoded buffer is wiped after the copy.
std::optional<Identity::Seed> seedField(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) {
        return std::nullopt;
    }
    auto bytes = base64Decode(it->get<std::string>());
    if (!bytes || bytes->size() != Identity::kSeedBytes) {
        return std::nullopt;
    }
    Identity::Seed seed{};
    std::copy(bytes->begin(), bytes->end(), seed.begin());
    sodium_memzero(bytes->data(), bytes->size());
    return seed;
}

}  // namespace

Identity::Identity(const Seed& identitySeed, const Seed& prekeySeed, std::string mnemonic)
    : identitySeed_(identitySeed), prekeySeed_(prekeySeed), mnemonic_(std::move(mnemonic)) {
    // libsodium must be initialised before its other calls; a repeat call returns 1, so only a
    // negative result is a failure.
    if (sodium_init() < 0) {
        throw std::runtime_error("crypto library unavailable");
    }
    // Deterministic: the same seed always gives the same keypair, which is why only the seeds are
    // stored.
    crypto_sign_seed_keypair(identityPk_.data(), identitySk_.data(), identitySeed_.data());
    crypto_box_seed_keypair(prekeyPk_.data(), prekeySk_.data(), prekeySeed_.data());
    // parse recomputes this from the stored identity seed and compares it with "user_id".
    userId_ = base58Encode(identityPk_);
}

Identity::~Identity() {
    sodium_memzero(identitySeed_.data(), identitySeed_.size());
    sodium_memzero(prekeySeed_.data(), prekeySeed_.size());
    sodium_memzero(identitySk_.data(), identitySk_.size());
    sodium_memzero(prekeySk_.data(), prekeySk_.size());
}

// The phrase made from the entropy is hashed and also kept, so toJson writes it out.
Identity Identity::fromEntropy(std::span<const uint8_t> entropy) {
    const std::string phrase = entropyToMnemonic(entropy);
    const Seeds s = seedsOfPhrase(phrase);
    return Identity(s.identity, s.prekey, phrase);
}

// The phrase is first checked as valid BIP-39, then normalised; the normalised form is both hashed
// and stored, so parse later hashes the same text.
std::optional<Identity> Identity::fromMnemonic(std::string_view phrase) {
    if (!mnemonicToEntropy(phrase)) {
        return std::nullopt;
    }
    const std::string normal = normalizeMnemonic(phrase);
    const Seeds s = seedsOfPhrase(normal);
    return Identity(s.identity, s.prekey, normal);
}

std::optional<Identity> Identity::parse(std::string_view json) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and is
    // refused below.
    const auto j = nlohmann::json::parse(json, nullptr, false);
    if (!j.is_object() || j.value("version", 0) != kIdentityVersion) {
        return std::nullopt;
    }
    const auto identitySeed = seedField(j, "identity_seed");
    const auto prekeySeed = seedField(j, "prekey_seed");
    const auto userId = j.find("user_id");
    const auto phrase = j.find("mnemonic");
    const auto tag = j.find("check");
    // Both seeds, "user_id" and "check" are required; "mnemonic" may be absent, but if present it
    // must be a string.
    if (!identitySeed || !prekeySeed || userId == j.end() || !userId->is_string() ||
        (phrase != j.end() && !phrase->is_string()) || tag == j.end() || !tag->is_string()) {
        return std::nullopt;
    }
    // An absent and an empty "mnemonic" both mean the phrase was removed, and both skip the phrase
    // check.
    std::string mnemonic = phrase != j.end() ? phrase->get<std::string>() : std::string();
    if (!mnemonic.empty()) {
        // The phrase must still be the one the identity key came from.
        if (!mnemonicToEntropy(mnemonic)) {
            return std::nullopt;
        }
        const Seeds s = seedsOfPhrase(mnemonic);
        // Constant-time comparison of the identity seed made from the phrase with the stored one.
        if (sodium_memcmp(s.identity.data(), identitySeed->data(), kSeedBytes) != 0) {
            return std::nullopt;
        }
    }
    // Built from the stored seeds, not from the phrase.
    Identity id(*identitySeed, *prekeySeed, std::move(mnemonic));
    if (id.userId() != userId->get<std::string>()) {
        return std::nullopt;
    }
    // The tag is recomputed over the texts as stored, so it covers their exact characters, not
    // just the decoded bytes.
    const std::string expected =
        integrityTag(id, j["identity_seed"].get<std::string>(), j["prekey_seed"].get<std::string>());
    const std::string given = tag->get<std::string>();
    // The sizes are compared first because sodium_memcmp needs equal lengths; the byte comparison
    // itself takes constant time.
    if (expected.size() != given.size() || sodium_memcmp(expected.data(), given.data(), given.size()) != 0) {
        return std::nullopt;
    }
    return id;
}

std::string Identity::toJson() const {
    // Each seed is encoded once, and the same strings go into the JSON and into the tag, matching
    // how parse recomputes it.
    const std::string identitySeed = base64Encode(identitySeed_);
    const std::string prekeySeed = base64Encode(prekeySeed_);
    const nlohmann::json j = {
        {"version", kIdentityVersion},   {"user_id", userId_},
        {"identity_seed", identitySeed}, {"prekey_seed", prekeySeed},
        {"mnemonic", mnemonic_},         {"check", integrityTag(*this, identitySeed, prekeySeed)}};
    return j.dump();
}

Identity Identity::withoutMnemonic() const {
    // The phrase is part of the tagged message, so the copy's toJson writes a different "check".
    Identity copy(*this);
    copy.mnemonic_.clear();
    return copy;
}

std::string Identity::identityPublicKeyBase64() const {
    return base64Encode(identityPk_);
}

std::string Identity::prekeyPublicKeyBase64() const {
    return base64Encode(prekeyPk_);
}

std::string Identity::prekeySignatureBase64() const {
    // Signs the 32-byte prekey public key, so anyone holding the identity public key can check
    // that the prekey belongs to this user.
    return base64Encode(sign(prekeyPk_));
}

std::array<uint8_t, 32> Identity::signingScalar() const {
    std::array<uint8_t, 64> wide{};
    // The conversion writes 32 bytes into the 64-byte buffer; the upper half stays zero.
    crypto_sign_ed25519_sk_to_curve25519(wide.data(), identitySk_.data());
    std::array<uint8_t, 32> out{};
    // Reduces the 64-byte value modulo the Ed25519 group order to a canonical 32-byte scalar; the
    // wide copy is wiped afterwards.
    crypto_core_ed25519_scalar_reduce(out.data(), wide.data());
    sodium_memzero(wide.data(), wide.size());
    return out;
}

std::array<uint8_t, 64> Identity::sign(std::span<const uint8_t> message) const {
    std::array<uint8_t, crypto_sign_BYTES> sig{};
    // crypto_sign_BYTES is 64, matching the return type; the signature is detached, so the message
    // is not copied into it.
    crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), identitySk_.data());
    return sig;
}

std::optional<std::vector<uint8_t>> Identity::openSealed(std::span<const uint8_t> box) const {
    // A sealed box carries 48 extra bytes (ephemeral public key and MAC); for example, a 100-byte
    // box opens to 52 bytes.
    if (box.size() < crypto_box_SEALBYTES) {
        return std::nullopt;
    }
    std::vector<uint8_t> plain(box.size() - crypto_box_SEALBYTES);
    if (crypto_box_seal_open(plain.data(), box.data(), box.size(), prekeyPk_.data(), prekeySk_.data()) != 0) {
        return std::nullopt;
    }
    return plain;
}

Identity::Seed Identity::deriveKey(uint64_t subkeyId, const char (&context)[9]) const {
    Seed key{};
    // The identity seed is the KDF master key; each (subkeyId, context) pair gives an independent
    // key, and the context array must hold exactly 8 characters plus the terminator.
    crypto_kdf_derive_from_key(key.data(), key.size(), subkeyId, context, identitySeed_.data());
    return key;
}

}  // namespace corvane::core
