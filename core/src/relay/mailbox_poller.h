#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane::core {

class Account;
class Context;
class EnvelopeRegistry;

// Polls the open account's relay mailbox and hands each envelope to the area that reads its kind.
// It also keeps the connection state: connected while the relay answers, failed when it does not,
// with a wsConnectStatus event on every change. The owner stops it by destroying it.
class MailboxPoller {
public:
    MailboxPoller(Context& context, const EnvelopeRegistry& envelopes, std::shared_ptr<Account> account,
                  std::chrono::milliseconds interval);
    ~MailboxPoller();
    MailboxPoller(const MailboxPoller&) = delete;
    MailboxPoller& operator=(const MailboxPoller&) = delete;

    // One round on the calling thread. `announce` pushes the status even when it did not change.
    // Returns how many envelopes were fetched.
    size_t pollOnce(bool announce);
    void start();

private:
    void run();
    void setStatus(int status, std::string errMsg, bool announce);

    Context& context_;
    const EnvelopeRegistry& envelopes_;
    std::shared_ptr<Account> account_;
    std::chrono::milliseconds interval_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace corvane::core
