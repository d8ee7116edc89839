#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "relay/envelope.h"

namespace corvane::core {

class Account;
class Context;

// Notices between accounts about friendship and profiles: relay envelopes of kind "social" whose body
// is {"notice": JSON text, "sig": base64 Ed25519 signature of that text by the sender's identity key}.
// The notice names its sender and recipient, so a signed notice cannot be passed off as coming from
// someone else or be redirected to another account.
inline constexpr const char* kSocialEnvelopeKind = "social";

// Signs `notice` (an object with at least "type") as the open account and posts it to `recipient`
// as an envelope of `kind` (other areas send their notices in the same form under a kind of their own).
void postNotice(Context& context, const Account& from, const std::string& recipient, nlohmann::json notice,
                const char* kind = kSocialEnvelopeKind);

// The notice of an envelope addressed to `recipient`, or nothing when it is malformed, its signature
// does not verify against the sender's user id, or it names another sender or recipient.
std::optional<nlohmann::json> openNotice(const Envelope& envelope, const std::string& recipient);

}  // namespace corvane::core
