#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::core {

// The account's keys: an Ed25519 identity key and an X25519 prekey, both derived from the BIP-39 seed
// of the recovery phrase. The user id is the Base58 form of the public identity key.
//
// Its JSON text is what the client stores and hands back to reopen the account:
// {"version":1,"user_id","identity_seed","prekey_seed","mnemonic","check"} (seeds in base64;
// "mnemonic" is empty once the user removed the phrase from the device; "check" is a keyed hash over
// the rest). Reading it checks that every part agrees, so a changed identity is refused rather than
// opened as someone else.
class Identity {
public:
    static constexpr size_t kSeedBytes = 32;
    using Seed = std::array<uint8_t, kSeedBytes>;

    // A new identity from 16 bytes of entropy (12 words).
    static Identity fromEntropy(std::span<const uint8_t> entropy);
    // The identity of a recovery phrase; nothing when the phrase is not valid.
    static std::optional<Identity> fromMnemonic(std::string_view phrase);
    // Reads and checks an identity JSON text; nothing when it cannot be opened.
    static std::optional<Identity> parse(std::string_view json);

    Identity(const Identity&) = default;
    Identity& operator=(const Identity&) = default;
    ~Identity();

    std::string toJson() const;
    // The same keys without the phrase: what the device keeps once the user removed the phrase.
    Identity withoutMnemonic() const;
    const std::string& userId() const { return userId_; }
    const std::string& mnemonic() const { return mnemonic_; }
    std::string identityPublicKeyBase64() const;
    std::string prekeyPublicKeyBase64() const;
    // The Ed25519 signature of the prekey's public key by the identity key.
    std::string prekeySignatureBase64() const;
    // The Ed25519 signature of `message` by the identity key.
    std::array<uint8_t, 64> sign(std::span<const uint8_t> message) const;
    // Opens a box sealed to this identity's prekey; nothing when it was not sealed to it or was changed.
    std::optional<std::vector<uint8_t>> openSealed(std::span<const uint8_t> box) const;

    // The secret scalar of the identity key (reduced), for the ring signatures of anonymous votes,
    // which prove membership of a set of identity keys without naming one. Wiped by the caller.
    std::array<uint8_t, 32> signingScalar() const;
    // A 32-byte key for one purpose (`context`: exactly 8 characters), derived from the identity seed.
    Seed deriveKey(uint64_t subkeyId, const char (&context)[9]) const;

private:
    Identity(const Seed& identitySeed, const Seed& prekeySeed, std::string mnemonic);

    Seed identitySeed_{};
    Seed prekeySeed_{};
    std::array<uint8_t, 32> identityPk_{};
    std::array<uint8_t, 64> identitySk_{};
    std::array<uint8_t, 32> prekeyPk_{};
    std::array<uint8_t, 32> prekeySk_{};
    std::string mnemonic_;
    std::string userId_;
};

}  // namespace corvane::core
