#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "relay/envelope.h"

namespace corvane::core {

class Account;
class Context;

// Which area reads which kind of envelope. An area adds its kinds from its own source file (see
// areas.h); the mailbox poller hands each fetched envelope to the handler of its kind.
class EnvelopeRegistry {
public:
    // Runs on the poller's thread. An exception drops that envelope (it is logged, never retried).
    using Handler = std::function<void(Context&, Account&, const Envelope&)>;

    void add(const std::string& kind, Handler handler);
    // False when no handler reads this kind.
    bool deliver(Context& ctx, Account& account, const Envelope& envelope) const;

    // Work of an area that reads the relay by itself rather than through the mailbox (the group
    // logs): run by the poller after each round, on its thread. An exception is logged.
    using RoundHook = std::function<void(Context&, Account&)>;
    void addRoundHook(RoundHook hook);
    void runRoundHooks(Context& ctx, Account& account) const;

private:
    std::map<std::string, Handler, std::less<>> handlers_;
    std::vector<RoundHook> roundHooks_;
};

}  // namespace corvane::core
