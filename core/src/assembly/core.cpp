/*
 * Runs one core instance: options, event server, context, method and envelope registries, worker
 * pool, mailbox poller and debug server. The constructor fills in the defaults, builds the context
 * with a relay opener, registers every area and creates the debug server. initPublic opens the
 * public key-value store and starts the event server. registerAccount or openAccount then opens an
 * account, brings its published profile on the relay up to date and replaces the poller. Method
 * calls go through call, callAsync or callNoReply; asynchronous replies come back as apiResponse
 * events posted from the pool. initMutex_ serializes opening, wiping and swapping the poller.
 */
#include "assembly/core.h"

#include <sodium.h>

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "assembly/areas.h"
#include "assembly/hooks.h"
#include "backup/safe_removal.h"
#include "base/log.h"
#include "crypto/identity.h"
#include "crypto/random_text.h"
#include "debug/debug_server.h"
#include "groups/group_schema.h"
#include "polls/poll_rules.h"
#include "relay/mailbox_poller.h"
#include "relay/published_prekey.h"
#include "relay/relay.h"
#include "social/friend_consents.h"
#include "social/prekey_store.h"
#include "social/profile_signature.h"
#include "social/social_schema.h"
#include "store/kv_store.h"
#include "store/paths.h"
#include "system/account.h"
#include "system/json_text.h"

namespace corvane::core {

namespace {

// sodium_init must succeed before randombytes_buf and the other libsodium calls below; it also
// returns success when the library is already initialized, so building a second Core is fine. A
// workers value of 0 becomes 1, so the pool always has at least one thread.
CoreOptions withDefaults(CoreOptions options) {
    if (sodium_init() < 0) {
        throw std::runtime_error("crypto library unavailable");
    }
    if (!options.clock) {
        options.clock = std::make_shared<SystemClock>();
    }
    if (!options.relayDir) {
        options.relayDir = relayDirectoryFromEnvironment();
    }
    if (options.workers == 0) {
        options.workers = 1;
    }
    return options;
}

// Every table and check of the relay is made before its schema is guarded: whatever trigger the guard
// does not know then is another writer's, and is dropped.
std::shared_ptr<Relay> openRelay(const std::string& dir, const std::shared_ptr<const Clock>& clock) {
    auto relay = std::make_shared<Relay>(dir, clock);
    auto& db = relay->database();
    ensureSocialSchema(db);
    // FriendConsents and PollRules are built as temporaries, only for their constructors' work on
    // the database; schemaGuard().start() has to come after every one of them.
    FriendConsents{db};
    ensureGroupRelaySchema(db);
    PollRules(*relay, clock->nowMs());
    db.schemaGuard().start();
    return relay;
}

// Only checks that the path is non-empty and starts with '/'. For example, "" and "data/x" throw,
// while "/a/../b" passes unchanged.
void requirePath(const std::string& path, const char* what) {
    if (path.empty() || path.front() != '/') {
        throw std::runtime_error(std::string(what) + " must be an absolute path");
    }
}

}  // namespace

// context_'s initializer reads options_ and events_, so both must already be built when it runs.
// The random requestPrefix_ starts every request id this instance hands out.
Core::Core(CoreOptions options)
    : options_(withDefaults(std::move(options))),
      context_(options_.clock, events_, *options_.relayDir, openRelay),
      requestPrefix_(randomHex(6)),
      pool_(options_.workers) {
    installAreaHooks();
    Registries registries{methods_, envelopes_};
    registerAllAreas(registries);
    debug_ = std::make_unique<DebugServer>(debugSources());
    context_.setDebugServer(debug_.get());
}

Core::~Core() {
    // The debug sources capture this, so the server stops before any member they read goes away.
    debug_->stop();
    // Stop polling before the pool drains and the rest goes away.
    poller_.reset();
}

// When no account is open there is no poller, and the caller gets an empty lock that owns no
// mutex. initMutex_ is held only while the poller's lock is taken; the returned lock outlives it.
std::unique_lock<std::mutex> Core::holdMailbox() {
    std::lock_guard lock(initMutex_);  // the poller is not replaced meanwhile
    return poller_ ? poller_->holdRounds() : std::unique_lock<std::mutex>();
}

DebugServer::Sources Core::debugSources() {
    DebugServer::Sources sources;
    sources.status = [this] {
        const auto connection = context_.connection().snapshot();
        const auto last = context_.connection().lastPollRoundMs();
        nlohmann::json lag = nullptr;
        // lastPollRoundMs is empty until a poll round has run, and poll_lag_ms is then null. The
        // lag is clamped at 0 so a clock that steps back cannot report a negative lag: now 10,500
        // and last 10,000 give 500.
        if (last) {
            lag = std::max<int64_t>(0, context_.clock().nowMs() - *last);
        }
        return nlohmann::json{{"connection", connection.status},
                              {"node", connection.node},
                              {"poll_lag_ms", lag},
                              {"account_open", context_.account() != nullptr}};
    };
    sources.events = [this] { return nlohmann::json{{"events", events_.eventCounts()}}; };
    sources.log = [] {
        nlohmann::json lines = nlohmann::json::array();
        for (const auto& line : recentDiagnostics()) {
            lines.push_back({{"at_ms", line.atMs}, {"area", line.area}, {"text", line.text}});
        }
        return nlohmann::json{{"lines", lines}};
    };
    return sources;
}

// requirePath throws here and nothing in this method catches it. The store is reopened only when
// the directory changes; a repeated call with the same supportDir only calls events_.start() again
// and returns the socket info.
nlohmann::json Core::initPublic(const std::string& supportDir) {
    std::lock_guard lock(initMutex_);
    requirePath(supportDir, "support directory");
    const std::string dir = supportDir + "/corvane";
    if (dir != publicDir_) {
        ensureDirectory(dir);
        auto db =
            std::make_shared<Database>(dir + "/public.db", Database::Options{.rank = ConnectionRank::Public});
        context_.setPublicStore(std::make_shared<KvStore>(std::move(db), options_.clock, nullptr));
        publicDir_ = dir;
    }
    events_.start();
    return events_.socketInfo();
}

Reply Core::registerAccount(const std::string& supportDir, const std::string& cacheDir,
                            const std::string& nickname) {
    try {
        std::lock_guard lock(initMutex_);
        // 16 bytes of fresh entropy derive the identity and are wiped straight after. A non-null
        // nickname tells openAccount that this is a registration.
        unsigned char entropy[16];
        randombytes_buf(entropy, sizeof entropy);
        const Identity identity = Identity::fromEntropy(entropy);
        sodium_memzero(entropy, sizeof entropy);
        openAccount(supportDir, cacheDir, identity, &nickname);
        return Reply::ok(identity.toJson());
    } catch (const std::exception& e) {
        return Reply::error(kCodeFailed, std::string("registration failed: ") + e.what());
    }
}

bool Core::openAccount(const std::string& supportDir, const std::string& cacheDir,
                       const std::string& identityJson) {
    // A refused identity JSON and every exception both turn into false, logged only at debug
    // level.
    try {
        std::lock_guard lock(initMutex_);
        const auto identity = Identity::parse(identityJson);
        if (!identity) {
            logDebug("account", "identity refused");
            return false;
        }
        return openAccount(supportDir, cacheDir, *identity, nullptr);
    } catch (const std::exception& e) {
        logDebug("account", "cannot open the account", e.what());
        return false;
    }
}

bool Core::openAccount(const std::string& supportDir, const std::string& cacheDir, const Identity& identity,
                       const std::string* nickname) {
    // Callers hold initMutex_. Failures leave by exception: true is the only value returned.
    requirePath(supportDir, "support directory");
    auto account = Account::open(supportDir, cacheDir, identity, options_.clock);
    auto profile = account->profile();
    const bool registering = nickname != nullptr;
    // A new profile is needed when registering or when the stored one has no user_id. On reopen,
    // the relay's published copy is tried first. If the relay is offline, a fresh profile with an
    // empty nickname is used.
    if (registering || !profile.contains("user_id")) {
        std::optional<nlohmann::json> published;
        if (!registering) {
            try {
                published = context_.relay()->findUser(account->userId());
            } catch (const std::exception&) {  // offline: start from an empty profile
            }
        }
        profile = published ? *published
                            : account->newProfile(registering ? *nickname : "", context_.clock().nowMs());
        account->saveProfile(profile);
    }
    if (registering) {
        // Not caught here, unlike the republish below: if publishing fails, registration fails,
        // and the poller and account stay as they were.
        context_.relay()->publishUser(signedProfile(profile, identity));  // registration needs the servers
    } else {
        try {
            auto relay = context_.relay();
            // Published again when missing, unsigned (published by an older version) or naming a prekey
            // this device does not hold (restored from the phrase alone): peers must seal to one it opens.
            const auto published = relay->findUser(account->userId());
            const auto held = PrekeyStore(*account).current();
            // The published prekey order must equal the held prekey's createTime when it has an
            // order signature, and 0 otherwise. For example, createTime 42 with a signature
            // expects 42, and without one expects 0.
            if (!published || !profileSignatureValid(account->userId(), *published) ||
                published->value("prekey_public_key", std::string()) != held.publicKeyBase64 ||
                publishedPrekeyOrder(*published) !=
                    (held.orderSignatureBase64.empty() ? 0 : held.createTime)) {
                putPrekey(profile, held);
                account->saveProfile(profile);
                relay->publishUser(signedProfile(profile, identity));
            }
        } catch (const std::exception&) {  // the poller reports the relay as failed
        }
    }
    // The old poller stops before the new account goes into the context, so no round of the old
    // account runs against the new one.
    poller_.reset();
    debug_->stop();  // the closing account's server ends with it
    cacheDir_ = cacheDir;
    context_.setAccount(account);
    poller_ = std::make_unique<MailboxPoller>(context_, envelopes_, account, options_.pollInterval);
    if (faultHook_) {
        poller_->setFaultHook(faultHook_);
    }
    // One announcing round runs on this thread before background polling starts.
    poller_->pollOnce(/*announce=*/true);
    poller_->start();
    context_.events().push("authStateChanged", "signed_in");
    return true;
}

// An empty body means keep_all_on_failure is false. A body that does not parse, is not an object,
// or is like {"keep_all_on_failure":"yes"} is refused with kCodeBadRequest.
Reply Core::nukeLocalData(const std::string& args) {
    bool keepAllOnFailure = false;
    if (!args.empty()) {
        const auto body = nlohmann::json::parse(args, nullptr, /*allow_exceptions=*/false);
        if (!body.is_object()) {
            return Reply::error(kCodeBadRequest, "the body must be empty or an object");
        }
        const auto keep = body.find("keep_all_on_failure");
        if (keep != body.end() && !keep->is_boolean()) {
            return Reply::error(kCodeBadRequest, "\"keep_all_on_failure\" must be a boolean");
        }
        keepAllOnFailure = keep != body.end() && keep->get<bool>();
    }
    try {
        std::lock_guard lock(initMutex_);  // no account opens meanwhile
        // Running backups stop at their next chunk, and writes of work begun before now are refused.
        context_.beginWipe();
        // endWipe runs on every exit from the try block: returns, errors and exceptions.
        struct Ended {
            Context& context;
            ~Ended() { context.endWipe(); }
        } ended{context_};
        poller_.reset();
        // A weak_ptr, so this function does not itself keep the account alive; the wait below
        // relies on that.
        std::weak_ptr<Account> open = context_.account();
        context_.setAccount(nullptr);  // new account calls are refused from here on
        debug_->stop();                // after the account: a start racing with this sees none
        context_.events().push("authStateChanged", "signed_out");
        std::string support;
        if (auto account = open.lock()) {
            namespace fs = std::filesystem;
            // A dataDir of /s/corvane/accounts/abc gives /s.
            support = fs::path(account->dataDir()).parent_path().parent_path().parent_path().string();
        } else if (!publicDir_.empty()) {
            // publicDir_ is support + "/corvane", so its parent is the support directory.
            support = std::filesystem::path(publicDir_).parent_path().string();
        }
        // Calls already running hold the account; the database closes when the last one ends.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(100);
        // Polls every 5 ms for up to 100 s. After the timeout the removal goes ahead even if a
        // call still holds the account.
        while (!open.expired() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::vector<TreeBelow> trees;
        for (const auto& [root, below] :
             {TreeBelow{support, "corvane/accounts"}, TreeBelow{support, "prod/users"},
              TreeBelow{cacheDir_, "corvane"}}) {
            // An empty root is skipped, for example cacheDir_ when no account was opened since
            // start.
            if (!root.empty()) {
                trees.emplace_back(root, below);
            }
        }
        bool complete = true;
        if (keepAllOnFailure) {
            const AllOrNothing outcome = removeAllOrNothing(trees);
            if (outcome == AllOrNothing::kept) {
                return Reply::error(kCodeFailed,
                                    "some local files could not be removed; nothing was removed");
            }
            // Any outcome besides kept or removed means a partial removal: it counts as incomplete
            // and is reported with account_removed.
            complete = outcome == AllOrNothing::removed;
        } else {
            // Everything that can go goes, also past a part that cannot; only then is the outcome told.
            for (const auto& [root, below] : trees) {
                // removeBelow is written first so that it still runs once complete is false; the
                // other order would short-circuit.
                complete = removeBelow(root, below) && complete;
            }
        }
        // What an earlier wipe could not finish goes too; it no longer belongs to any account.
        for (const auto& tree : trees) {
            complete = removeSetAside(tree) && complete;
        }
        if (auto store = context_.publicStore()) {
            store->clearAll();
        }
        if (!complete) {
            Reply failed = Reply::error(kCodeFailed, "some local files could not be removed");
            if (keepAllOnFailure) {
                // Nothing of the account is in its place any more: it cannot be opened again, only
                // begun anew.
                failed.message = "the account was removed, but some of its files could not be";
                failed.data = {{"account_removed", true}};
                failed.hasData = true;
            }
            return failed;
        }
        return Reply::ok();
    } catch (const std::exception& e) {
        return Reply::error(kCodeFailed, std::string("wipe failed: ") + e.what());
    }
}

// The wipe is intercepted before the registry, so it never goes through dispatch.
Reply Core::call(const Request& request) {
    if (request.method == "dangerous.nukeLocalData") {
        return nukeLocalData(request.args);
    }
    return dispatch(methods_, context_, request);
}

std::string Core::callAsync(Request request) {
    // The counter is pre-incremented, so the first id ends in "-1".
    std::string id = requestPrefix_ + "-" + std::to_string(++nextRequest_);
    const auto* method = methods_.find(request.method);
    // applyOnCall methods run on the calling thread, so their effect is in place before the id is
    // returned; only the delivery of their reply is posted. Every other request runs whole on the
    // pool through call(), the wipe included.
    if (method != nullptr && method->options.applyOnCall) {
        Reply reply = dispatch(methods_, context_, request);
        pool_.post([this, id, name = std::move(request.method), reply = std::move(reply)] {
            pushReply(id, name, reply);
        });
    } else {
        pool_.post(
            [this, id, request = std::move(request)] { pushReply(id, request.method, call(request)); });
    }
    return id;
}

void Core::callNoReply(Request request) {
    const auto* method = methods_.find(request.method);
    // Same split as callAsync, but the reply is dropped.
    if (method != nullptr && method->options.applyOnCall) {
        dispatch(methods_, context_, request);
    } else {
        pool_.post([this, request = std::move(request)] { call(request); });
    }
}

// Delivers an already computed reply as an apiResponse under a fresh id, from the pool like any
// other asynchronous reply.
std::string Core::replyLater(const std::string& method, Reply reply) {
    std::string id = requestPrefix_ + "-" + std::to_string(++nextRequest_);
    pool_.post([this, id, method, reply = std::move(reply)] { pushReply(id, method, reply); });
    return id;
}

void Core::pushReply(const std::string& id, const std::string& method, const Reply& reply) {
    // Spliced as text: the result may be a large listing, and a JSON object around it would copy it.
    std::string payload = "{\"request_id\":";
    // For id "p-3" and method "kv.get" this builds
    // {"request_id":"p-3","service_name":"kv.get","result":…}, with reply.text() inserted as it
    // stands.
    payload.append(jsonText(id)).append(",\"service_name\":").append(jsonText(method));
    payload.append(",\"result\":").append(reply.text()).append(1, '}');
    events_.push("apiResponse", std::move(payload));
}

}  // namespace corvane::core
