#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/clock.h"
#include "debug/debug_server.h"
#include "relay/envelope_registry.h"
#include "system/context.h"
#include "system/event_server.h"
#include "system/method_registry.h"
#include "system/reply.h"
#include "system/request.h"
#include "system/worker_pool.h"

namespace corvane::core {

class Identity;
class MailboxPoller;

struct CoreOptions {
    std::shared_ptr<const Clock> clock;   // the system clock when null
    std::optional<std::string> relayDir;  // the environment's relay directory when absent
    std::chrono::milliseconds pollInterval{100};
    size_t workers = 4;
};

// One instance of the library: what the C exports drive (through one process-wide instance), and
// what tests may create several times to act as several accounts.
class Core {
public:
    explicit Core(CoreOptions options = {});
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Opens the public store in <supportDir>/corvane and starts the event server (once); returns the
    // socket information {"type","address","token"}. Throws std::runtime_error.
    nlohmann::json initPublic(const std::string& supportDir);
    // Creates an account, publishes it to the relay and opens it; the reply's data is the identity
    // JSON text.
    Reply registerAccount(const std::string& supportDir, const std::string& cacheDir,
                          const std::string& nickname);
    // Opens the account of an identity JSON text; false when it cannot be opened.
    bool openAccount(const std::string& supportDir, const std::string& cacheDir,
                     const std::string& identityJson);

    // Removes every local trace of the accounts: stops the poller, cancels backups, lets running calls
    // end, closes the database, deletes the account folders, chat files and cache subfolders (never the
    // roots, never through links) and empties the public store. Every write to the public store, and
    // every picture a download keeps, either ends before the removal starts or is refused.
    // `args` is empty, or an object whose "keep_all_on_failure" true asks that nothing be removed
    // when something would stay: the user who asked may then try again with the account whole (its
    // lock included) instead of reopening what is left of it. Should the removal still fail after
    // every file was found removable (a disk error), the account is gone from its place all the same:
    // the failure's data then holds "account_removed" true.
    Reply nukeLocalData(const std::string& args = {});

    // The reply of a synchronous call.
    Reply call(const Request& request);
    // Accepts an asynchronous call; the reply follows as an apiResponse event. Returns the request id.
    std::string callAsync(Request request);
    // A call whose reply nobody reads.
    void callNoReply(Request request);
    // An asynchronous call refused before it could be made (unreadable arguments): its failure
    // still arrives as an apiResponse under the returned id.
    std::string replyLater(const std::string& method, Reply reply);

    Context& context() { return context_; }
    // Envelope kinds beyond the built-in areas; add them before an account is opened.
    EnvelopeRegistry& envelopes() { return envelopes_; }
    EventServer& events() { return events_; }
    // Tests: a hook run inside each envelope's transaction by the pollers of accounts opened later.
    void setEnvelopeFaultHook(std::function<void(const Envelope&)> hook) { faultHook_ = std::move(hook); }
    // Tests: the open account's mailbox is not read while the returned lock lives (an empty lock when
    // no account is open). Release it before anything waits for this account to read its mail.
    [[nodiscard]] std::unique_lock<std::mutex> holdMailbox();

private:
    bool openAccount(const std::string& supportDir, const std::string& cacheDir, const Identity& identity,
                     const std::string* nickname);
    void pushReply(const std::string& id, const std::string& method, const Reply& reply);
    DebugServer::Sources debugSources();

    CoreOptions options_;
    EventServer events_;
    Context context_;
    MethodRegistry methods_;
    EnvelopeRegistry envelopes_;
    std::mutex initMutex_;  // one initialisation at a time
    std::string publicDir_;
    std::string cacheDir_;  // of the last account opened
    std::atomic<uint64_t> nextRequest_{0};
    std::string requestPrefix_;
    WorkerPool pool_;
    std::unique_ptr<MailboxPoller> poller_;
    std::function<void(const Envelope&)> faultHook_;
    std::unique_ptr<DebugServer> debug_;  // reads events_ and context_: declared after them
};

}  // namespace corvane::core
