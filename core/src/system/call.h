#pragma once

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
    Call(Context& context, const Request& request, std::shared_ptr<Account> account)
        : context_(context), request_(request), account_(std::move(account)) {}

    Context& context() { return context_; }
    const Request& request() const { return request_; }
    // The arguments as a JSON object (kCodeBadRequest otherwise).
    nlohmann::json object() const { return request_.object(); }

    // The open account; kCodeNoAccount when none is open.
    Account& account();
    std::shared_ptr<Account> sharedAccount() const { return account_; }
    // The public store; kCodeNotReady before it is opened.
    KvStore& publicStore();

private:
    Context& context_;
    const Request& request_;
    std::shared_ptr<Account> account_;
    std::shared_ptr<KvStore> publicStore_;
};

}  // namespace corvane::core
