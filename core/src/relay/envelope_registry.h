#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "relay/envelope.h"

namespace corvane::core {

class Account;
class Context;

// Which area reads which kind of envelope. An area adds its kinds from its own source file (see
// system/registries.h); the mailbox poller hands each fetched envelope to the handler of its kind.
class EnvelopeRegistry {
public:
    // Runs on the poller's thread. An exception drops that envelope (it is logged, never retried).
    using Handler = std::function<void(Context&, Account&, const Envelope&)>;

    void add(const std::string& kind, Handler handler);
    // False when no handler reads this kind.
    bool deliver(Context& ctx, Account& account, const Envelope& envelope) const;

    // Work of an area that reads the relay by itself rather than through the mailbox (the group
    // logs), or that acts once its time has come (an offer nobody answered): run by the poller, on its
    // thread, after each round in which the relay or the account's database changed. A hook returns
    // the clock time (ms) at which it must run again though nothing changes, or nothing.
    using RoundHook = std::function<std::optional<int64_t>(Context&, Account&)>;
    void addRoundHook(RoundHook hook);
    struct HooksRun {
        bool failed = false;             // one threw (it is logged): run them all again next round
        std::optional<int64_t> dueAtMs;  // the earliest time a hook asked for
    };
    HooksRun runRoundHooks(Context& ctx, Account& account) const;

private:
    std::map<std::string, Handler, std::less<>> handlers_;
    std::vector<RoundHook> roundHooks_;
};

}  // namespace corvane::core
