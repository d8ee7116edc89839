#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane::core {

class Account;

// The account's X25519 prekey. The first one comes from the recovery phrase; each rotation makes a
// fresh random key pair whose public half is signed by the identity key. Secrets are kept sealed in
// the account database, old ones too, so envelopes sealed to a previous prekey still open.
class PrekeyStore {
public:
    static constexpr int64_t kMinRotationIntervalMs = 24LL * 3600 * 1000;

    struct Info {
        std::string publicKeyBase64;
        std::string signatureBase64;
        int64_t createTime = 0;  // milliseconds since the epoch
        // Over the key and its creation time, for a rotated prekey: what makes it provably newer
        // than the ones before. Empty for the phrase's own prekey, the first of all.
        std::string orderSignatureBase64;
    };

    explicit PrekeyStore(Account& account);

    // The prekey in use; the phrase's own prekey dates from the account's creation.
    Info current();
    // A new prekey, refused with a MethodError whose message is "too_soon:" and the remaining wait
    // ("5h 3m") while the current one is younger than 24 hours.
    Info rotate(int64_t nowMs);
    // The secret of one of this account's rotated prekeys, by its public key.
    std::optional<std::array<uint8_t, 32>> secretFor(const std::string& publicKeyBase64);

    // A sealed box (crypto_box_seal) that opens with one of the rotated prekeys, opened and sealed
    // again to the phrase's own prekey, so that code opening with the identity alone reads it; any
    // other box comes back unchanged.
    std::vector<uint8_t> resealToPhrasePrekey(const std::vector<uint8_t>& box);

private:
    Account& account_;
};

// Puts the prekey `info` into the account's `User` record as peers read it: the key, its signature
// and, for a rotated one, its signed order.
void putPrekey(nlohmann::json& profile, const PrekeyStore::Info& info);

// The remaining wait as "{hours}h {minutes}m", both truncated.
std::string formatWait(int64_t remainingMs);

}  // namespace corvane::core
