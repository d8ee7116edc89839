#include "relay/mailbox_poller.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "relay/envelope_registry.h"
#include "relay/relay.h"
#include "store/database.h"
#include "system/account.h"
#include "system/after_commit.h"
#include "system/context.h"
#include "system/thread_name.h"

namespace corvane::core {

namespace {
constexpr int kBatch = 64;
// The relay's directory among those the watch looks at (the first), the account's after it.
constexpr uint32_t kRelayDirectory = 1;

// Whether a failure may pass by itself (the database was busy, the disk full): the envelope stays in
// the mailbox for the next round. Anything else means it cannot be read, and it is dropped.
bool isTransient(const std::exception& e) {
    return dynamic_cast<const DatabaseError*>(&e) != nullptr ||
           dynamic_cast<const std::filesystem::filesystem_error*>(&e) != nullptr ||
           dynamic_cast<const std::system_error*>(&e) != nullptr || dynamic_cast<const std::bad_alloc*>(&e);
}
}  // namespace

MailboxPoller::MailboxPoller(Context& context, const EnvelopeRegistry& envelopes,
                             std::shared_ptr<Account> account, std::chrono::milliseconds interval)
    : context_(context),
      envelopes_(envelopes),
      account_(std::move(account)),
      interval_(interval),
      configWatch_(context.relayDir()) {
    // What is there when the account opens is read by the client's own start; only later changes
    // are announced.
    configWatch_.changed();
}

MailboxPoller::~MailboxPoller() {
    stop();
}

void MailboxPoller::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (watch_) {
        watch_->interrupt();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void MailboxPoller::start() {
    watch_ = std::make_unique<ChangeWatch>(std::vector<std::string>{
        context_.relayDir(), std::filesystem::path(account_->database().path()).parent_path().string()});
    thread_ = std::thread([this] {
        nameThisThread("cv-relay-poll");
        run();
    });
}

void MailboxPoller::run() {
    for (;;) {
        // Forgotten before the round counts the changes: whatever lands after this wakes the sleep.
        watch_->drain();
        if (!sleepAfter(poll(false))) {
            return;
        }
    }
}

bool MailboxPoller::sleepAfter(const Round& round) {
    using Clock = std::chrono::steady_clock;
    const auto stopping = [&] { return stopping_; };
    std::unique_lock lock(mutex_);
    if (stopping_ || (round.fetched == static_cast<size_t>(kBatch) && !round.retryLater)) {
        return !stopping_;  // more may be waiting in the mailbox
    }
    if (!round.settled || !watch_->active()) {
        wake_.wait_for(lock, interval_, stopping);
        return !stopping_;
    }
    const auto spacing = std::min(interval_, kLongestSpacing);
    // A commit being written when this round counted the changes may have been unreadable then, and
    // its write may be the one that woke the round: the next look comes after a spacing even without
    // another write, and so on for as long as a commit is in flight, however slow its sync.
    const bool lookAgain = round.commitInFlight;
    lock.unlock();
    const bool changed = watch_->wait(lookAgain ? spacing : std::max(interval_, kQuietRoundEvery));
    lock.lock();
    if (!changed) {
        // A look after a spacing of quiet is a round too: were it free, a writer pausing a spacing
        // between its writes would get two rounds a spacing.
        if (lookAgain) {
            takeFromAllowance(Clock::now(), spacing);
        }
        return !stopping_;  // a look after a spacing of quiet, or the quiet round
    }
    const auto now = Clock::now();
    auto due = now + std::min(spacing, std::chrono::milliseconds(10));
    // Only the relay is written by other accounts: the account's own directory (this account's
    // commits, its other connections) wakes a round at once, as it always did.
    if ((watch_->drain() & kRelayDirectory) == 0) {
        wake_.wait_until(lock, due, stopping);
        return !stopping_;
    }
    // Rounds woken by the relay draw on an allowance that refills by one a spacing, up to
    // kWokenBurst: a few writes close together are each taken at once, a writer that never stops
    // gets one round a spacing. A short wait all the same lets a commit being written finish first.
    refillAllowance(now, spacing);
    if (allowance_ < 1) {
        due = std::max(due, now + std::chrono::duration_cast<Clock::duration>(spacing * (1 - allowance_)));
    }
    wake_.wait_until(lock, due, stopping);
    takeFromAllowance(Clock::now(), spacing);
    return !stopping_;
}

void MailboxPoller::refillAllowance(std::chrono::steady_clock::time_point at,
                                    std::chrono::milliseconds spacing) {
    const double refilled = std::chrono::duration<double>(at - allowanceAt_) / spacing;
    allowance_ = std::min(static_cast<double>(kWokenBurst), allowance_ + refilled);
    allowanceAt_ = at;
}

void MailboxPoller::takeFromAllowance(std::chrono::steady_clock::time_point at,
                                      std::chrono::milliseconds spacing) {
    refillAllowance(at, spacing);
    allowance_ -= 1;
}

size_t MailboxPoller::pollOnce(bool announce) {
    return poll(announce).fetched;
}

MailboxPoller::Outcome MailboxPoller::handle(const Envelope& envelope) {
    try {
        // Everything one envelope changes in the account lands in one transaction; events, receipts
        // and downloads follow only once it is committed.
        AfterCommit after;
        {
            Transaction tx(account_->database());
            if (!envelopes_.deliver(context_, *account_, envelope)) {
                logDebug("mailbox", "dropped an envelope of unknown kind");
            }
            if (faultHook_) {
                faultHook_(envelope);
            }
            tx.commit();
        }
        after.run();
        return Outcome::kDone;
    } catch (const std::exception& e) {
        if (isTransient(e)) {
            logDebug("mailbox", "an envelope kept for later", e.what());
            return Outcome::kRetry;
        }
        logDebug("mailbox", "dropped an unreadable envelope", e.what());
        return Outcome::kDone;
    }
}

bool MailboxPoller::nothingNew(const Seen& now) const {
    return seen_ == now && !(dueAtMs_ && context_.clock().nowMs() >= *dueAtMs_);
}

MailboxPoller::Round MailboxPoller::readMailbox(Relay& relay) {
    Round round;
    // What is over its size is left unread by the fetch and leaves the mailbox with what was read.
    std::vector<int64_t> done;
    const auto batch = relay.fetch(account_->userId(), kBatch, &done);
    round.fetched = batch.size() + done.size();
    done.reserve(round.fetched);
    for (const auto& envelope : batch) {
        if (handle(envelope) == Outcome::kRetry) {
            // Later envelopes may build on this one (an edit on its message): keep the order.
            round.retryLater = true;
            break;
        }
        done.push_back(envelope.id);
    }
    // Only what the account has durably taken in leaves the mailbox; an envelope handled again
    // after a crash here is recognised as a duplicate.
    if (!done.empty()) {
        account_->database().checkpoint();
    }
    relay.remove(done);
    return round;
}

MailboxPoller::Round MailboxPoller::poll(bool announce) {
    const std::lock_guard held(roundMutex_);
    Round round;
    try {
        auto relay = context_.relay();
        // Asked before the counts: a commit already written but not yet readable holds its writer's
        // lock until it can be read, so whatever the counts miss of it, this finds.
        const bool inFlight =
            relay->database().otherWriterActive() || account_->database().otherWriterActive();
        // Counted before anything is read: what lands while the round reads moves them for the next.
        const Seen now{relay.get(), relay->ping(), account_->database().changeCount()};
        const bool quiet = nothingNew(now);
        seen_.reset();  // until this round is complete
        bool complete = true;
        if (!quiet) {
            round = readMailbox(*relay);
            const auto hooks = envelopes_.runRoundHooks(context_, *account_);
            dueAtMs_ = hooks.dueAtMs;
            complete = !round.retryLater && !hooks.failed;
        }
        if (complete) {
            seen_ = now;
        }
        // A time an area waits for far ahead leaves the round settled: the quiet round finds it come,
        // so a poll that closes next week does not keep the poller waking ten times a second.
        round.settled = complete && (!dueAtMs_ || *dueAtMs_ - context_.clock().nowMs() > kNearDueMs.count());
        round.commitInFlight = inFlight;
        setStatus(ConnectionState::kConnected, "", announce);
        lookAtAppConfig();
    } catch (const std::exception& e) {
        round.retryLater = true;
        seen_.reset();
        setStatus(ConnectionState::kFailed, e.what(), announce);
    }
    context_.connection().notePollRound(context_.clock().nowMs());
    if (roundEndHook_ && watch_) {
        roundEndHook_(*watch_);
    }
    ++rounds_;
    return round;
}

void MailboxPoller::setStatus(int status, std::string errMsg, bool announce) {
    const int before = context_.connection().snapshot().status;
    const bool changed =
        context_.connection().update(status, std::move(errMsg), "relay:" + context_.relayDir());
    if (changed || announce) {
        context_.events().pushJson("wsConnectStatus", context_.connection().toEvent());
    }
    // A toast only when the state really turns: the first connection of a run is no news, and the
    // reason of a failure (a path, a database message) is for the status line, not for a toast.
    if (status == before) {
        return;
    }
    if (status == ConnectionState::kFailed) {
        context_.events().push("toastWsFailed", "Cannot reach the server");
    } else if (status == ConnectionState::kConnected && before == ConnectionState::kFailed) {
        context_.events().push("toastWsConnected", "Connected to the server again");
    }
}

void MailboxPoller::lookAtAppConfig() {
    if (!configWatch_.changed()) {
        return;
    }
    context_.events().push("refreshAppConfig", "");
    if (auto notice = forcedUpgradeNotice(readAppConfig(context_.relayDir()))) {
        context_.events().pushJson("forceUpgrade", *notice);
    }
}

}  // namespace corvane::core
