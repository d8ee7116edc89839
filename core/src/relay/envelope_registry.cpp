#include "relay/envelope_registry.h"

#include <stdexcept>

#include "system/log.h"

namespace corvane::core {

void EnvelopeRegistry::add(const std::string& kind, Handler handler) {
    if (!handlers_.emplace(kind, std::move(handler)).second) {
        throw std::logic_error("envelope kind registered twice: " + kind);
    }
}

bool EnvelopeRegistry::deliver(Context& ctx, Account& account, const Envelope& envelope) const {
    const auto it = handlers_.find(envelope.kind);
    if (it == handlers_.end()) {
        return false;
    }
    it->second(ctx, account, envelope);
    return true;
}

void EnvelopeRegistry::addRoundHook(RoundHook hook) {
    roundHooks_.push_back(std::move(hook));
}

void EnvelopeRegistry::runRoundHooks(Context& ctx, Account& account) const {
    for (const auto& hook : roundHooks_) {
        try {
            hook(ctx, account);
        } catch (const std::exception& e) {
            logDebug("mailbox", "a round's work failed", e.what());
        }
    }
}

}  // namespace corvane::core
