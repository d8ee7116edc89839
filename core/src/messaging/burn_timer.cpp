#include "messaging/burn_timer.h"

#include "base/log.h"
#include "messaging/message_store.h"
#include "messaging/messenger.h"
#include "system/account.h"
#include "system/context.h"
#include "system/thread_name.h"

namespace corvane::core {

BurnTimer::BurnTimer(std::chrono::milliseconds interval) : interval_(interval) {}

BurnTimer::~BurnTimer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BurnTimer::watch(Context& context) {
    std::lock_guard lock(mutex_);
    if (!context_) {
        context_ = &context;
        thread_ = std::thread([this] {
            nameThisThread("cv-burn-timer");
            run();
        });
    }
    kicked_ = true;
    wake_.notify_all();
}

void BurnTimer::run() {
    std::unique_lock lock(mutex_);
    // Until the first look, a countdown from an earlier run may be waiting.
    bool pending = true;
    while (!stopping_) {
        const auto woken = [&] { return stopping_ || kicked_; };
        if (pending) {
            // The clock may be one that moves only when told to, so the countdown is not slept out
            // in one wait but looked at again every interval.
            wake_.wait_for(lock, interval_, woken);
        } else {
            wake_.wait(lock, woken);
        }
        if (stopping_) {
            break;
        }
        kicked_ = false;
        Context* context = context_;
        lock.unlock();
        try {
            if (auto account = context->account()) {
                MessageStore store(account->database());
                if (!store.expiredBurns(context->clock().nowMs()).empty()) {
                    Messenger(*context, account).burnExpired();
                }
                pending = store.hasPendingBurns();
            } else {
                pending = false;  // the next account's first call wakes the timer
            }
        } catch (const std::exception& e) {
            logDebug("messaging", "burning failed", e.what());
            pending = true;  // look again soon rather than sleep on a countdown
        }
        lock.lock();
    }
}

}  // namespace corvane::core
