/*
 * Signs and checks linkable ring signatures over Ed25519 points decoded from Base58 user ids,
 * using libsodium's ed25519 core operations and BLAKE2b (generichash). ringSign starts a chain of
 * challenges just after the signer with a random nonce, gives every other member a random
 * response, and closes the chain at the signer with its secret scalar. ringVerify walks the same
 * chain from c0 over every member and accepts only when it comes back to c0. hashToPoint,
 * challenge and commit are shared by both sides, so signer and verifier must use the same ring
 * order, scope and message, or the chain cannot close.
 */
#include "polls/poll_ring.h"

#include <sodium.h>

#include <algorithm>
#include <iterator>

#include "crypto/base58.h"
#include "crypto/base64.h"
#include "crypto/identity.h"

namespace corvane::core {

namespace {

using Point = std::array<uint8_t, 32>;
using Scalar = std::array<uint8_t, 32>;

std::optional<Point> pointOf(const std::string& userId) {
    const auto key = base58Decode(userId);
    // An id that does not decode to exactly 32 bytes, or that libsodium's check refuses as a point
    // (including small-order and non-canonical encodings), yields nothing.
    if (!key || key->size() != 32 || crypto_core_ed25519_is_valid_point(key->data()) != 1) {
        return std::nullopt;
    }
    Point p{};
    std::copy(key->begin(), key->end(), p.begin());
    return p;
}

// A point nobody knows the discrete logarithm of, for one member in one scope.
Point hashToPoint(const std::string& scope, const Point& member) {
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, 32);
    // The scope goes in before the member, so one member gets an unrelated point in each scope;
    // from_uniform then maps the 32-byte hash onto the curve.
    const std::string domain = "corvane-ring-hp\n" + scope + "\n";
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(domain.data()), domain.size());
    crypto_generichash_update(&st, member.data(), member.size());
    std::array<uint8_t, 32> h{};
    crypto_generichash_final(&st, h.data(), h.size());
    Point p{};
    crypto_core_ed25519_from_uniform(p.data(), h.data());
    return p;
}

Scalar challenge(const std::string& scope, const std::string& message, const Point& l, const Point& r) {
    crypto_generichash_state st;
    // A 64-byte hash reduced modulo the group order gives a scalar with negligible bias; l and r
    // are fixed 32-byte points, so they need no separator after the message.
    crypto_generichash_init(&st, nullptr, 0, 64);
    const std::string head = "corvane-ring-c\n" + scope + "\n" + message;
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(head.data()), head.size());
    crypto_generichash_update(&st, l.data(), l.size());
    crypto_generichash_update(&st, r.data(), r.size());
    std::array<uint8_t, 64> wide{};
    crypto_generichash_final(&st, wide.data(), wide.size());
    Scalar c{};
    crypto_core_ed25519_scalar_reduce(c.data(), wide.data());
    return c;
}

// s*G + c*P and s*H + c*I; false when a product is the identity (a broken input).
bool commit(const Scalar& s, const Scalar& c, const Point& p, const Point& h, const Point& image, Point* l,
            Point* r) {
    Point sg{}, cp{}, sh{}, ci{};
    if (crypto_scalarmult_ed25519_base_noclamp(sg.data(), s.data()) != 0 ||
        crypto_scalarmult_ed25519_noclamp(cp.data(), c.data(), p.data()) != 0 ||
        crypto_scalarmult_ed25519_noclamp(sh.data(), s.data(), h.data()) != 0 ||
        crypto_scalarmult_ed25519_noclamp(ci.data(), c.data(), image.data()) != 0) {
        return false;
    }
    return crypto_core_ed25519_add(l->data(), sg.data(), cp.data()) == 0 &&
           crypto_core_ed25519_add(r->data(), sh.data(), ci.data()) == 0;
}

// All or nothing: one id that is not a point fails the whole ring, while ringOf only drops such
// ids.
std::optional<std::vector<Point>> pointsOf(const std::vector<std::string>& ring) {
    std::vector<Point> out;
    for (const auto& id : ring) {
        const auto p = pointOf(id);
        if (!p) {
            return std::nullopt;
        }
        out.push_back(*p);
    }
    return out;
}

}  // namespace

std::string RingSignature::toBase64() const {
    // Layout is image, c0, then one 32-byte response per member, so a ring of 3 gives 32*(3+2) =
    // 160 bytes.
    std::vector<uint8_t> bytes(image.begin(), image.end());
    bytes.insert(bytes.end(), c0.begin(), c0.end());
    for (const auto& x : s) {
        bytes.insert(bytes.end(), x.begin(), x.end());
    }
    return base64Encode(bytes);
}

std::optional<RingSignature> RingSignature::fromBase64(const std::string& text, size_t ringSize) {
    const auto bytes = base64Decode(text);
    // The bytes do not say how many members they cover, so the caller passes the ring size; for a
    // ring of 3, anything but 160 decoded bytes is refused.
    if (!bytes || bytes->size() != 32 * (ringSize + 2)) {
        return std::nullopt;
    }
    RingSignature out;
    std::copy(bytes->begin(), bytes->begin() + 32, out.image.begin());
    std::copy(bytes->begin() + 32, bytes->begin() + 64, out.c0.begin());
    out.s.resize(ringSize);
    for (size_t i = 0; i < ringSize; ++i) {
        std::copy(bytes->begin() + 64 + 32 * i, bytes->begin() + 96 + 32 * i, out.s[i].begin());
    }
    return out;
}

std::optional<std::array<uint8_t, 32>> ringImage(const Identity& signer, const std::string& scope) {
    const auto me = pointOf(signer.userId());
    if (!me) {
        return std::nullopt;
    }
    // The image is x times this member's point for the scope; the secret scalar is wiped whether
    // or not the multiplication succeeds.
    auto x = signer.signingScalar();
    Point image{};
    const bool ok =
        crypto_scalarmult_ed25519_noclamp(image.data(), x.data(), hashToPoint(scope, *me).data()) == 0;
    sodium_memzero(x.data(), x.size());
    return ok ? std::optional(image) : std::nullopt;
}

std::vector<std::string> ringOf(const std::vector<std::string>& members) {
    std::vector<std::string> out;
    std::copy_if(members.begin(), members.end(), std::back_inserter(out),
                 [](const std::string& id) { return pointOf(id).has_value(); });
    return out;
}

std::optional<RingSignature> ringSign(const Identity& signer, const std::vector<std::string>& ring,
                                      const std::string& scope, const std::string& message) {
    const auto points = pointsOf(ring);
    // The signer's position is its first occurrence in the ring; an empty ring fails here, because
    // the search returns end.
    const auto mine = std::find(ring.begin(), ring.end(), signer.userId());
    const auto image = ringImage(signer, scope);
    if (!points || mine == ring.end() || !image) {
        return std::nullopt;
    }
    const size_t n = ring.size();
    const size_t pi = static_cast<size_t>(mine - ring.begin());
    RingSignature sig;
    sig.image = *image;
    sig.s.resize(n);
    std::vector<Scalar> c(n);
    Scalar alpha{};
    // With alpha as a random nonce, alpha*G and alpha*H of the signer's own point give the
    // challenge of the member after the signer.
    crypto_core_ed25519_scalar_random(alpha.data());
    Point l{}, r{};
    if (crypto_scalarmult_ed25519_base_noclamp(l.data(), alpha.data()) != 0 ||
        crypto_scalarmult_ed25519_noclamp(r.data(), alpha.data(), hashToPoint(scope, (*points)[pi]).data()) !=
            0) {
        return std::nullopt;
    }
    c[(pi + 1) % n] = challenge(scope, message, l, r);
    // Visits the other n-1 members in ring order, each with a random response; the last step, for
    // the member before the signer, yields c[pi]. With n = 3 and pi = 1: alpha gives c[2], member
    // 2 gives c[0], member 0 gives c[1], and s[1] is then solved.
    for (size_t k = 1; k < n; ++k) {
        const size_t i = (pi + k) % n;
        crypto_core_ed25519_scalar_random(sig.s[i].data());
        if (!commit(sig.s[i], c[i], (*points)[i], hashToPoint(scope, (*points)[i]), sig.image, &l, &r)) {
            return std::nullopt;
        }
        c[(i + 1) % n] = challenge(scope, message, l, r);
    }
    // s = alpha - c*x closes the ring at the signer.
    auto x = signer.signingScalar();
    Scalar cx{};
    crypto_core_ed25519_scalar_mul(cx.data(), c[pi].data(), x.data());
    crypto_core_ed25519_scalar_sub(sig.s[pi].data(), alpha.data(), cx.data());
    sodium_memzero(x.data(), x.size());
    sodium_memzero(alpha.data(), alpha.size());
    // Only c0 travels; a verifier regenerates every other challenge from the responses.
    sig.c0 = c[0];
    return sig;
}

bool ringVerify(const RingSignature& sig, const std::vector<std::string>& ring, const std::string& scope,
                const std::string& message) {
    const auto points = pointsOf(ring);
    // An empty ring, a response count that differs from the ring size, or an image that is not a
    // valid point fails before any arithmetic.
    if (!points || ring.empty() || sig.s.size() != ring.size() ||
        crypto_core_ed25519_is_valid_point(sig.image.data()) != 1) {
        return false;
    }
    Scalar c = sig.c0;
    // Recomputes each challenge in turn from index 0; after n steps an honest signature yields c0
    // again, which is compared without early exit.
    for (size_t i = 0; i < ring.size(); ++i) {
        Point l{}, r{};
        if (!commit(sig.s[i], c, (*points)[i], hashToPoint(scope, (*points)[i]), sig.image, &l, &r)) {
            return false;
        }
        c = challenge(scope, message, l, r);
    }
    return sodium_memcmp(c.data(), sig.c0.data(), c.size()) == 0;
}

}  // namespace corvane::core
