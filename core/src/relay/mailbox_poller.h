#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "relay/app_config_watch.h"
#include "relay/envelope.h"

namespace corvane::core {

class Account;
class Context;
class EnvelopeRegistry;

// Polls the open account's relay mailbox and hands each envelope to the area that reads its kind.
// It also keeps the connection state: connected while the relay answers, failed when it does not,
// with a wsConnectStatus event on every change, and a toast when the connection is lost or comes
// back. Each round also looks whether the servers' configuration changed (refreshAppConfig, and
// forceUpgrade when it now forces this platform to upgrade). The owner stops it with stop() or by
// destroying it.
//
// Each envelope is handled in one transaction of the account database and leaves the mailbox only
// after that commit. A database or file-system failure keeps it (and those after it) for the next
// round; an envelope that cannot be read (too large, malformed, refused by its area) is dropped.
class MailboxPoller {
public:
    // Envelope bodies beyond this are dropped unread.
    static constexpr size_t kMaxEnvelopeBytes = 1024 * 1024;

    MailboxPoller(Context& context, const EnvelopeRegistry& envelopes, std::shared_ptr<Account> account,
                  std::chrono::milliseconds interval);
    ~MailboxPoller();
    MailboxPoller(const MailboxPoller&) = delete;
    MailboxPoller& operator=(const MailboxPoller&) = delete;

    // One round on the calling thread. `announce` pushes the status even when it did not change.
    // Returns how many envelopes were fetched.
    size_t pollOnce(bool announce);
    void start();
    // Stops the thread; waits for the round in progress. Safe to call twice.
    void stop();

    // Tests: called inside each envelope's transaction after its area handled it; an exception thrown
    // here acts as a failure of the handling.
    void setFaultHook(std::function<void(const Envelope&)> hook) { faultHook_ = std::move(hook); }
    // Tests: no round runs while the returned lock lives (one in progress is finished first), so what
    // is posted meanwhile waits in the mailbox until it is released.
    [[nodiscard]] std::unique_lock<std::mutex> holdRounds() { return std::unique_lock(roundMutex_); }

private:
    enum class Outcome { kDone, kRetry };
    struct Round {
        size_t fetched = 0;
        bool retryLater = false;
    };
    Round poll(bool announce);
    Outcome handle(const Envelope& envelope);
    void run();
    void setStatus(int status, std::string errMsg, bool announce);
    void lookAtAppConfig();

    Context& context_;
    const EnvelopeRegistry& envelopes_;
    std::shared_ptr<Account> account_;
    std::chrono::milliseconds interval_;
    AppConfigWatch configWatch_;

    std::mutex mutex_;
    std::mutex roundMutex_;  // held through each round
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
    std::function<void(const Envelope&)> faultHook_;
};

}  // namespace corvane::core
