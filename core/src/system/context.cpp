/*
 * Keeps the shared slots (public store, account, relay, client meta) behind one mutex, opens the
 * relay lazily, and fences local writes against a wipe. A wipe makes the atomic count odd and then
 * even again, and fenced writes run under the shared side of a lock that the wipe takes whole.
 */
#include "system/context.h"

#include <utility>

#include "base/log.h"
#include "store/database.h"
#include "store/kv_store.h"
#include "system/account.h"

namespace corvane::core {

Context::Context(std::shared_ptr<const Clock> clock, EventSink& events, std::string relayDir,
                 RelayOpener openRelay)
    : clock_(std::move(clock)),
      events_(events),
      relayDir_(std::move(relayDir)),
      openRelay_(std::move(openRelay)) {}

Context::~Context() = default;

std::shared_ptr<KvStore> Context::publicStore() const {
    std::lock_guard lock(mutex_);
    return publicStore_;
}

void Context::setPublicStore(std::shared_ptr<KvStore> store) {
    std::lock_guard lock(mutex_);
    publicStore_ = std::move(store);
}

std::shared_ptr<Account> Context::account() const {
    std::lock_guard lock(mutex_);
    return account_;
}

void Context::setAccount(std::shared_ptr<Account> account) {
    std::vector<std::function<void()>> listeners;
    std::shared_ptr<Account> previous;
    {
        std::lock_guard lock(mutex_);
        if (account) {
            closedByWipe_ = false;
        }
        previous = std::exchange(account_, std::move(account));
        listeners = accountListeners_;
    }
    // The old account is released after the lock is dropped, so its destruction runs without
    // mutex_ held. The listeners are copied under the lock and run outside it, so they may call
    // back into the context.
    previous.reset();
    for (const auto& listener : listeners) {
        listener();
    }
}

void Context::beginWipe() {
    std::unique_lock fence(writeFence_);
    ++wipes_;
    closedByWipe_ = true;
}

void Context::endWipe() {
    std::unique_lock fence(writeFence_);
    ++wipes_;
}

bool Context::writeUnlessWiped(uint64_t since, const std::function<void()>& write) {
    std::shared_lock fence(writeFence_);
    // Example: work that read 4 is refused once beginWipe makes it 5, and is still refused after
    // endWipe makes it 6. Work that read 5 started during a wipe and is refused as well.
    if (wipes_.load() != since || since % 2 != 0) {
        return false;
    }
    // write runs while holding the shared fence, so beginWipe waits for it to finish.
    write();
    return true;
}

void Context::onAccountChange(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    accountListeners_.push_back(std::move(listener));
}

std::shared_ptr<Relay> Context::relay() {
    std::lock_guard lock(mutex_);
    if (!relay_) {
        if (relayDamaged_) {
            throw relayDamaged();
        }
        try {
            relay_ = openRelay_(relayDir_, clock_);
        } catch (const DatabaseError& e) {
            // A failure other than corruption leaves relay_ null, so the next call tries to open
            // the relay again.
            if (!e.corrupt()) {
                throw;
            }
            relayDamaged_ = true;
            throw relayDamaged();
        }
    }
    return relay_;
}

MethodError Context::relayDamaged() {
    if (!damageLogged_.exchange(true)) {
        logDebug("relay", "the relay's file is damaged past reading");
    }
    return MethodError(kCodeFailed, "The relay's data is damaged and cannot be read");
}

nlohmann::json Context::clientMeta() const {
    std::lock_guard lock(mutex_);
    return clientMeta_;
}

void Context::setClientMeta(nlohmann::json meta) {
    std::lock_guard lock(mutex_);
    clientMeta_ = std::move(meta);
}

}  // namespace corvane::core
