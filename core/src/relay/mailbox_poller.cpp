#include "relay/mailbox_poller.h"

#include "relay/envelope_registry.h"
#include "relay/relay.h"
#include "system/account.h"
#include "system/context.h"
#include "system/log.h"

namespace corvane::core {

namespace {
constexpr int kBatch = 64;
}

MailboxPoller::MailboxPoller(Context& context, const EnvelopeRegistry& envelopes,
                             std::shared_ptr<Account> account, std::chrono::milliseconds interval)
    : context_(context), envelopes_(envelopes), account_(std::move(account)), interval_(interval) {}

MailboxPoller::~MailboxPoller() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void MailboxPoller::start() {
    thread_ = std::thread([this] { run(); });
}

void MailboxPoller::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        const size_t fetched = pollOnce(false);
        lock.lock();
        if (fetched < static_cast<size_t>(kBatch)) {
            wake_.wait_for(lock, interval_, [&] { return stopping_; });
        }
    }
}

size_t MailboxPoller::pollOnce(bool announce) {
    std::vector<Envelope> batch;
    try {
        auto relay = context_.relay();
        relay->ping();
        batch = relay->fetch(account_->userId(), kBatch);
        std::vector<int64_t> done;
        done.reserve(batch.size());
        for (const auto& envelope : batch) {
            try {
                if (!envelopes_.deliver(context_, *account_, envelope)) {
                    logDebug("mailbox", "dropped an envelope of unknown kind " + envelope.kind);
                }
            } catch (const std::exception& e) {
                logDebug("mailbox", "envelope of kind " + envelope.kind + " failed: " + e.what());
            }
            done.push_back(envelope.id);
        }
        relay->remove(done);
        setStatus(ConnectionState::kConnected, "", announce);
    } catch (const std::exception& e) {
        setStatus(ConnectionState::kFailed, e.what(), announce);
    }
    return batch.size();
}

void MailboxPoller::setStatus(int status, std::string errMsg, bool announce) {
    const bool changed =
        context_.connection().update(status, std::move(errMsg), "relay:" + context_.relayDir());
    if (changed || announce) {
        context_.events().pushJson("wsConnectStatus", context_.connection().toEvent());
    }
}

}  // namespace corvane::core
