/*
 * Holds named method handlers and runs one request through them. dispatch optionally narrows the
 * request to the catalogue, finds its handler, checks the account requirement, and builds a Call
 * carrying the context, the account and the wipe count read before the handler runs. Call hands
 * out the account and the public store on demand and throws a MethodError when either is absent;
 * writeUnlessWiped throws kCodeFailed when the context declines a write made under that wipe
 * count. Every exception a handler throws becomes an error Reply.
 */
#include "system/method_registry.h"

#include <stdexcept>

#include "base/log.h"
#include "store/database.h"
#include "system/account.h"
#include "system/method_catalogue.h"

namespace corvane::core {

Account& Call::account() {
    if (!account_) {
        throw MethodError(kCodeNoAccount, "no account is open");
    }
    return *account_;
}

KvStore& Call::publicStore() {
    // Fetched from the context on first use and cached for the rest of the call; while the context
    // returns null, each call throws kCodeNotReady.
    if (!publicStore_) {
        publicStore_ = context_.publicStore();
        if (!publicStore_) {
            throw MethodError(kCodeNotReady, "the public store is not open");
        }
    }
    return *publicStore_;
}

void Call::writeUnlessWiped(const std::function<void()>& write) {
    if (!context_.writeUnlessWiped(startedUnder_, write)) {
        throw MethodError(kCodeFailed, "the local data was wiped meanwhile");
    }
}

void MethodRegistry::add(const std::string& name, Options options, Handler handler) {
    // emplace keeps an existing entry and returns false, so a duplicate name throws instead of
    // replacing the first handler.
    if (!methods_.emplace(name, Method{std::move(handler), options}).second) {
        throw std::logic_error("method registered twice: " + name);
    }
}

const MethodRegistry::Method* MethodRegistry::find(std::string_view name) const {
    const auto it = methods_.find(name);
    return it != methods_.end() ? &it->second : nullptr;
}

Reply dispatch(const MethodRegistry& registry, Context& context, const Request& asSent) {
    std::optional<Request> narrowed;
    if (catalogueOnly()) {
        narrowed = asCatalogueRequest(asSent);
        if (!narrowed) {
            return Reply::error(kCodeUnknownMethod, "unknown method: " + asSent.method);
        }
    }
    // In catalogue-only mode the handler sees the narrowed copy; a method in the catalogue but
    // never registered still gets kCodeUnknownMethod below.
    const Request& request = narrowed ? *narrowed : asSent;
    const auto* method = registry.find(request.method);
    if (method == nullptr) {
        return Reply::error(kCodeUnknownMethod, "unknown method: " + request.method);
    }
    try {
        // Read before the handler runs, so writeUnlessWiped compares against the count at the
        // start of this call.
        const uint64_t startedUnder = context.wipeCount();
        auto account = context.account();
        if (method->options.needsAccount && !account) {
            return Reply::error(kCodeNoAccount, "no account is open");
        }
        Call call(context, request, std::move(account), startedUnder);
        return method->handler(call);
    } catch (const MethodError& e) {
        return Reply::error(e.code(), e.what());
    } catch (const nlohmann::json::exception& e) {
        // A value of another type than the handler expected.
        return Reply::error(kCodeBadRequest, std::string("bad arguments: ") + e.what());
    } catch (const DatabaseError& e) {
        if (e.corrupt() && e.sharedFile()) {  // damaged while open: the same answer as at its opening
            const auto damaged = context.relayDamaged();
            return Reply::error(damaged.code(), damaged.what());
        }
        logDebug("dispatch", "storage failure in a method", request.method);
        return Reply::error(kCodeInternal, std::string("storage error: ") + e.what());
    } catch (const std::exception& e) {
        logDebug("dispatch", "failure in a method", request.method);
        return Reply::error(kCodeInternal, std::string("internal error: ") + e.what());
    } catch (...) {
        return Reply::error(kCodeInternal, "internal error");
    }
}

}  // namespace corvane::core
