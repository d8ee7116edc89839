/*
 * Keeps one handler per envelope kind and runs the registered round hooks in the order they were
 * added, merging their results into one HooksRun.
 */
#include "relay/envelope_registry.h"

#include <stdexcept>

#include "base/log.h"

namespace corvane::core {

void EnvelopeRegistry::add(const std::string& kind, Handler handler) {
    // emplace leaves the map unchanged for a kind already present, so the first handler stays and
    // the second registration throws.
    if (!handlers_.emplace(kind, std::move(handler)).second) {
        throw std::logic_error("envelope kind registered twice: " + kind);
    }
}

bool EnvelopeRegistry::deliver(Context& ctx, Account& account, const Envelope& envelope) const {
    const auto it = handlers_.find(envelope.kind);
    if (it == handlers_.end()) {
        return false;
    }
    // The handler's exceptions reach the caller unchanged.
    it->second(ctx, account, envelope);
    return true;
}

void EnvelopeRegistry::addRoundHook(RoundHook hook) {
    roundHooks_.push_back(std::move(hook));
}

EnvelopeRegistry::HooksRun EnvelopeRegistry::runRoundHooks(Context& ctx, Account& account) const {
    HooksRun run;
    for (const auto& hook : roundHooks_) {
        try {
            // Example: hooks returning 5000, nothing and 3000 give dueAtMs 3000. Only
            // std::exception is caught, so the hooks after a failing one still run.
            if (const auto due = hook(ctx, account); due && (!run.dueAtMs || *due < *run.dueAtMs)) {
                run.dueAtMs = due;
            }
        } catch (const std::exception& e) {
            logDebug("mailbox", "a round's work failed", e.what());
            run.failed = true;
        }
    }
    return run;
}

}  // namespace corvane::core
