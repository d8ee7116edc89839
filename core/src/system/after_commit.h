#pragma once

#include <functional>
#include <vector>

namespace corvane::core {

// Work that must wait until the change that caused it is durable: events for the client, receipts to
// the peer, downloads. While a scope is open on this thread, later() queues the work; run() does it once
// the transaction committed, and a scope left without run() (rolled back) forgets it, so nothing is
// announced that was not kept. Without a scope, later() does the work at once.
class AfterCommit {
public:
    AfterCommit();
    ~AfterCommit();
    AfterCommit(const AfterCommit&) = delete;
    AfterCommit& operator=(const AfterCommit&) = delete;

    // Does the queued work in order; an exception of one piece does not stop the others.
    void run();

    static bool active();
    static void later(std::function<void()> work);

private:
    AfterCommit* outer_;
    std::vector<std::function<void()>> work_;
};

}  // namespace corvane::core
