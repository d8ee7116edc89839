#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "relay/published_prekey.h"

namespace corvane::core {

class Database;

// The last prekey each peer's identity key signed, as this account verified it, kept in its own
// database. Whoever writes the relay can replace a user's published prekey: with one that does not
// verify (to shut the user out of what is sealed to him), or with an older one of his that does (to
// undo his rotation). Both private chats and group epochs seal through here, so neither can be bent
// that way: the relay's copy is taken only when its signature verifies and it is not one this account
// has already seen replaced; otherwise the kept one is used.
class PeerPrekeys {
public:
    PeerPrekeys(Database& db, int64_t nowMs);

    // The prekey (base64) to seal to `peerId`, given the relay's copy when its signature verified;
    // nothing when neither that nor a kept one is usable. A verified copy replaces the kept one only
    // when it is provably newer (a higher signed order), or, between two prekeys without an order,
    // when it is not one already seen replaced.
    std::optional<std::string> choose(const std::string& peerId,
                                      const std::optional<VerifiedPrekey>& relayVerified);
    // `choose` as a box key.
    std::optional<std::array<uint8_t, 32>> boxKey(const std::string& peerId,
                                                  const std::optional<VerifiedPrekey>& relayVerified);

private:
    Database& db_;
    int64_t now_;
};

}  // namespace corvane::core
