#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "relay/envelope.h"

namespace corvane::core {

class Identity;
class Relay;

// End-to-end protection of envelope bodies: sealed to the recipient's prekey (only the recipient
// can open it) and signed by the sender's identity key over the kind, both user ids and the box (so
// an envelope cannot be replayed to someone else or under another kind).
//
// Body layout: version byte 1 | Ed25519 signature (64 bytes) | sealed box.

// The body of an envelope of `kind` from `sender` to the user `recipientId` with prekey
// `recipientPrekeyBase64`. Throws std::invalid_argument for a prekey that is not 32 bytes.
std::vector<uint8_t> sealEnvelopeBody(const Identity& sender, const std::string& recipientId,
                                      const std::string& recipientPrekeyBase64, const std::string& kind,
                                      std::span<const uint8_t> plain);

// The plain body of `envelope` addressed to `recipient`, sent by the holder of the identity key
// `senderIdentityKeyBase64`; nothing when the key does not belong to the sender id, the signature
// fails or the box does not open.
std::optional<std::vector<uint8_t>> openEnvelopeBody(const Identity& recipient,
                                                     const std::string& senderIdentityKeyBase64,
                                                     const Envelope& envelope);

// Seals with the recipient's prekey from the relay directory and posts. Throws when the recipient
// is not in the directory.
int64_t postSealedEnvelope(Relay& relay, const Identity& sender, const std::string& recipientId,
                           const std::string& kind, std::span<const uint8_t> plain);

// Opens with the sender's identity key from the relay directory.
std::optional<std::vector<uint8_t>> openSealedEnvelope(const Relay& relay, const Identity& recipient,
                                                       const Envelope& envelope);

}  // namespace corvane::core
