#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace corvane::core {

class Identity;

// A linkable ring signature (after Liu, Wei and Wong) over the Ed25519 identity keys of a group's
// members: it proves that one of them signed, without saying which, and carries a key image that is
// the same for every signature of one member under one `scope` (one poll) and unrelated across scopes.
// So an anonymous vote counts once per member, and nobody, the poll's creator included, can tell
// whose it is or match it with the same member's vote in another poll.
struct RingSignature {
    std::array<uint8_t, 32> image{};
    std::array<uint8_t, 32> c0{};
    std::vector<std::array<uint8_t, 32>> s;

    std::string toBase64() const;
    static std::optional<RingSignature> fromBase64(const std::string& text, size_t ringSize);
};

// The ring of `members` (user ids in one agreed order) that signer and verifiers use alike: those
// whose id is a valid identity key, in the same order. A member with no key of its own (an id made
// up by whoever invited it) can sign nothing, and would otherwise make every ring fail.
std::vector<std::string> ringOf(const std::vector<std::string>& members);

// `ring`: user ids (Base58 identity keys) in one agreed order; the signer's own id must be among them.
// Nothing when it is not, or a key of the ring is not a valid point.
std::optional<RingSignature> ringSign(const Identity& signer, const std::vector<std::string>& ring,
                                      const std::string& scope, const std::string& message);
bool ringVerify(const RingSignature& signature, const std::vector<std::string>& ring,
                const std::string& scope, const std::string& message);
// The key image `signer` would show in `scope`: how a voter finds its own anonymous votes.
std::optional<std::array<uint8_t, 32>> ringImage(const Identity& signer, const std::string& scope);

}  // namespace corvane::core
