#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "system/connection_state.h"
#include "system/event_sink.h"
#include "system/reply.h"

namespace corvane::core {

class Account;
class DebugServer;
class KvStore;
class Relay;

// What every handler can reach: the clock, the event push, the connection state, the public store,
// the open account and the relay. Shared by all threads; the slots hand out shared pointers so a
// handler keeps what it started with even when the account is switched under it.
class Context {
public:
    // Opens the relay kept in `dir`; the relay room lies above this one, so the assembly supplies it.
    using RelayOpener = std::function<std::shared_ptr<Relay>(const std::string& dir,
                                                             const std::shared_ptr<const Clock>& clock)>;

    Context(std::shared_ptr<const Clock> clock, EventSink& events, std::string relayDir,
            RelayOpener openRelay);
    ~Context();

    const Clock& clock() const { return *clock_; }
    const std::shared_ptr<const Clock>& sharedClock() const { return clock_; }
    EventSink& events() { return events_; }
    ConnectionState& connection() { return connection_; }

    std::shared_ptr<KvStore> publicStore() const;
    void setPublicStore(std::shared_ptr<KvStore> store);

    std::shared_ptr<Account> account() const;
    // Replaces (or, with null, closes) the open account, then runs the listeners below.
    void setAccount(std::shared_ptr<Account> account);
    // Runs after every setAccount, outside any lock of the context. Whoever keeps an object made for
    // one account drops it here: an account still referenced cannot close, and a wipe waits for it.
    void onAccountChange(std::function<void()> listener);

    // The relay, opened at first use; throws when it cannot be opened (it is tried again next time),
    // except when SQLite refuses its file as damaged: then every later call throws relayDamaged()
    // without trying again, until the library starts again.
    std::shared_ptr<Relay> relay();
    // The one error every call answers while the relay's file is damaged past reading; the first
    // is logged.
    MethodError relayDamaged();
    const std::string& relayDir() const { return relayDir_; }

    // Moves at the start and at the end of every wipe of the local data (odd while one runs); work
    // that must not outlive one (a backup, a download) compares it.
    uint64_t wipeCount() const { return wipes_.load(); }
    // Starts a wipe: waits for the fenced writes under way to end, and refuses from here on every one
    // of work begun before or during it (see writeUnlessWiped). Until the next account opens, nothing
    // is shown for an account, so nothing may be recorded for one either (see closedByWipe).
    void beginWipe();
    void endWipe();
    // Runs `write` unless a wipe has begun since `since` (a wipeCount() read when the work started) or
    // was running then; false when it was refused. A write the wipe let through ends before the wipe
    // removes anything, so whatever it wrote goes with the rest; none can land after.
    bool writeUnlessWiped(uint64_t since, const std::function<void()>& write);
    // From a wipe until an account opens again.
    bool closedByWipe() const { return closedByWipe_.load(); }

    // The local debug server, owned by the library instance; null in a bare context.
    DebugServer* debugServer() const { return debugServer_; }
    void setDebugServer(DebugServer* server) { debugServer_ = server; }

    nlohmann::json clientMeta() const;
    void setClientMeta(nlohmann::json meta);

private:
    std::shared_ptr<const Clock> clock_;
    EventSink& events_;
    ConnectionState connection_;
    std::string relayDir_;
    RelayOpener openRelay_;

    mutable std::mutex mutex_;
    std::shared_ptr<KvStore> publicStore_;
    std::shared_ptr<Account> account_;
    std::vector<std::function<void()>> accountListeners_;
    std::shared_ptr<Relay> relay_;
    bool relayDamaged_ = false;
    std::atomic<bool> damageLogged_{false};
    nlohmann::json clientMeta_ = nlohmann::json::object();
    std::atomic<uint64_t> wipes_{0};
    std::atomic<bool> closedByWipe_{false};
    // Shared by fenced writes while they run, taken whole by a wipe as it begins.
    std::shared_mutex writeFence_;
    DebugServer* debugServer_ = nullptr;  // set once, before any call
};

}  // namespace corvane::core
