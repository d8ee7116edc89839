#pragma once

namespace corvane::core {

class EnvelopeRegistry;

// Reads the "social" notices of other accounts: checks each one's signature, drops those from users
// the account blocks and those its own records of friendships no longer bear out, and pushes the events of
// the screens concerned.
void registerSocialInbox(EnvelopeRegistry& envelopes);

}  // namespace corvane::core
