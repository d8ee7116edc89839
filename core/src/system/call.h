#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "system/context.h"
#include "system/request.h"

namespace corvane::core {

class Account;
class KvStore;

// What a method handler gets: the request, the shared context and the account that was open when
// the call was dispatched.
class Call {
public:
    // `startedUnder` is the context's wipe count read before the account was.
    Call(Context& context, const Request& request, std::shared_ptr<Account> account, uint64_t startedUnder)
        : context_(context), request_(request), account_(std::move(account)), startedUnder_(startedUnder) {}

    Context& context() { return context_; }
    const Request& request() const { return request_; }
    // The arguments as a JSON object (kCodeBadRequest otherwise).
    nlohmann::json object() const { return request_.object(); }

    // The open account; kCodeNoAccount when none is open.
    Account& account();
    std::shared_ptr<Account> sharedAccount() const { return account_; }
    // The public store, for reading; kCodeNotReady before it is opened.
    KvStore& publicStore();
    // Runs `write` (of the public store, or of a file kept beside it) unless a wipe of the local data
    // began after this call did; kCodeFailed when one did, so nothing of the wiped account comes back.
    void writeUnlessWiped(const std::function<void()>& write);

private:
    Context& context_;
    const Request& request_;
    std::shared_ptr<Account> account_;
    std::shared_ptr<KvStore> publicStore_;
    uint64_t startedUnder_;
};

}  // namespace corvane::core
