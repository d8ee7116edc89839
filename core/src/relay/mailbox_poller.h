#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "relay/app_config_watch.h"
#include "relay/change_watch.h"
#include "relay/envelope.h"

namespace corvane::core {

class Account;
class Context;
class EnvelopeRegistry;
class Relay;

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
//
// A round in which neither the relay nor the account's database changed since the last complete
// round (by any connection, in any process), nothing was kept for a retry and no area's time came
// reads nothing more than those two change counts: nothing it would read can have changed.
//
// After such a complete round with no area waiting for a time soon, the thread sleeps until a file
// in the relay's or the account's directory is written (a commit by anyone, a new configuration),
// with one round every kQuietRoundEvery all the same; without a way to watch them it keeps its
// interval. A call's media thus runs beside a poller that sleeps instead of waking ten times a second.
//
// Rounds woken by writes to the relay, which any account can make, come at most once a spacing (the
// interval, at most kLongestSpacing) past a burst of kWokenBurst, so a writer committing every few
// milliseconds gets no more rounds than the interval gives; a write to the account's own directory
// wakes a round at once. A commit is seen written (its log grows) before it can be read (once its
// log is synced, which a loaded disk may take long to do), and nothing on disk tells of that second
// step; but its writer holds the database's write lock until then. A round that finds another
// connection holding it on the relay or the account's database looks again after a spacing of quiet
// instead of sleeping, until a round finds none: a commit read too early is read on the next look.
class MailboxPoller {
public:
    // The longest sleep between rounds while the directories are watched.
    static constexpr std::chrono::milliseconds kQuietRoundEvery{5000};
    // A time an area waits for nearer than this keeps the rounds at the interval; one further off is
    // found by the quiet round, at most kQuietRoundEvery late.
    static constexpr std::chrono::milliseconds kNearDueMs{120'000};
    // The spacing of rounds woken by the relay's writes when the interval is longer.
    static constexpr std::chrono::milliseconds kLongestSpacing{100};
    // How many rounds woken by the relay's writes may come closer together than a spacing.
    static constexpr int kWokenBurst = 8;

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
    // Tests: how many rounds have ended so far, quiet ones included.
    uint64_t rounds() const { return rounds_.load(); }
    // Tests: runs on the thread at the end of each round, after all it read; given the watch, so a
    // test can play a commit whose write was noticed before the round but which could be read only
    // after it.
    void setRoundEndHook(std::function<void(ChangeWatch&)> hook) { roundEndHook_ = std::move(hook); }

private:
    enum class Outcome { kDone, kRetry };
    struct Round {
        size_t fetched = 0;
        bool retryLater = false;
        // Complete, and no area waits for a time: only a change can give the next round work.
        bool settled = false;
        // Another connection was writing when the changes were counted: what it commits is not in them.
        bool commitInFlight = false;
    };
    // What a round found before it read anything; the next one with the same finds nothing new.
    struct Seen {
        const Relay* relay = nullptr;  // counts of another connection cannot be compared
        uint64_t relayChanges = 0;
        uint64_t accountChanges = 0;
        bool operator==(const Seen&) const = default;
    };
    Round poll(bool announce);
    Round readMailbox(Relay& relay);
    bool nothingNew(const Seen& now) const;
    Outcome handle(const Envelope& envelope);
    void run();
    // Sleeps after a round until the next is due; false once stopping.
    bool sleepAfter(const Round& round);
    // The allowance refilled up to `at`; and that, less the round about to run.
    void refillAllowance(std::chrono::steady_clock::time_point at, std::chrono::milliseconds spacing);
    void takeFromAllowance(std::chrono::steady_clock::time_point at, std::chrono::milliseconds spacing);
    void setStatus(int status, std::string errMsg, bool announce);
    void lookAtAppConfig();

    Context& context_;
    const EnvelopeRegistry& envelopes_;
    std::shared_ptr<Account> account_;
    std::chrono::milliseconds interval_;
    AppConfigWatch configWatch_;
    std::optional<Seen> seen_;        // of the last complete round; none: the next reads everything
    std::optional<int64_t> dueAtMs_;  // when an area asked to run again though nothing changes

    std::mutex mutex_;
    std::mutex roundMutex_;  // held through each round
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unique_ptr<ChangeWatch> watch_;  // made before the thread starts
    std::thread thread_;
    std::function<void(const Envelope&)> faultHook_;
    std::function<void(ChangeWatch&)> roundEndHook_;
    std::atomic<uint64_t> rounds_{0};
    // On the thread only: the rounds writes may still wake at once (refilled by one a spacing since
    // allowanceAt_).
    double allowance_ = kWokenBurst;
    std::chrono::steady_clock::time_point allowanceAt_{};
};

}  // namespace corvane::core
