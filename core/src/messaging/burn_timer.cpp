#include "messaging/burn_timer.h"

#include "messaging/message_store.h"
#include "messaging/messenger.h"
#include "system/account.h"
#include "system/context.h"
#include "system/log.h"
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
    while (!stopping_) {
        wake_.wait_for(lock, interval_, [&] { return stopping_ || kicked_; });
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
            }
        } catch (const std::exception& e) {
            logDebug("messaging", "burning failed", e.what());
        }
        lock.lock();
    }
}

}  // namespace corvane::core
