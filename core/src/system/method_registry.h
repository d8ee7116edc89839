#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "system/call.h"
#include "system/reply.h"

namespace corvane::core {

// Every method of the library by name. An area adds its methods from its own source file (see
// registries.h). One handler serves both call styles: synchronous calls run it on the caller's
// thread, asynchronous ones on the worker pool, except methods marked `applyOnCall`.
class MethodRegistry {
public:
    using Handler = std::function<Reply(Call&)>;

    struct Options {
        // Refused with kCodeNoAccount while no account is open.
        bool needsAccount = true;
        // Quick local writes: run before CallFuncAsync returns, so a read right after sees them; only
        // the reply is pushed later.
        bool applyOnCall = false;
    };

    struct Method {
        Handler handler;
        Options options;
    };

    void add(const std::string& name, Options options, Handler handler);
    const Method* find(std::string_view name) const;

private:
    std::map<std::string, Method, std::less<>> methods_;
};

// Runs one request through the registry; never throws: every failure is a Reply with a non-zero code.
Reply dispatch(const MethodRegistry& registry, Context& context, const Request& request);

}  // namespace corvane::core
