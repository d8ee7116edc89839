// The C exports: a thin shell over one process-wide Core. No exception leaves these functions, every
// returned text is malloc'ed, and every argument is copied before use.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "assembly/core.h"
#include "base/log.h"
#include "corvane_core.h"

using corvane::core::Core;
using corvane::core::Reply;
using corvane::core::Request;

namespace {

Core* processCore = nullptr;

void stopProcessCore() {
    delete processCore;
    processCore = nullptr;
}

// Made on first use. Its threads (poller, burn timer, workers, event server) use statics that are made
// after it, which static destruction would end first; an exit handler registered right after the core
// is made stops it before any of them.
Core& instance() {
    static Core* const core = [] {
        processCore = new Core;
        std::atexit(stopProcessCore);
        return processCore;
    }();
    return *core;
}

char* copyOut(std::string_view text) {
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out != nullptr) {
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
    }
    return out;
}

char* replyText(const Reply& reply) {
    return copyOut(reply.text());
}

std::optional<std::string> textOf(const char* p) {
    return p != nullptr ? std::optional<std::string>(p) : std::nullopt;
}

Reply missingArgument() {
    return Reply::error(corvane::core::kCodeBadRequest, "a required argument is missing");
}

// The request of a call, or nothing when a pointer is missing or the byte count is impossible.
std::optional<Request> requestOf(const char* method, const char* args, const uint8_t* bytes, int32_t length) {
    if (method == nullptr || args == nullptr || length < 0 || (bytes == nullptr && length > 0)) {
        return std::nullopt;
    }
    Request r{method, args, {}};
    if (length > 0) {
        r.bytes.assign(bytes, bytes + length);
    }
    return r;
}

char* callSync(const char* method, const char* args, const uint8_t* bytes, int32_t length) {
    try {
        auto request = requestOf(method, args, bytes, length);
        return replyText(request ? instance().call(*request) : missingArgument());
    } catch (...) {
        return replyText(Reply::error(corvane::core::kCodeInternal, "internal error"));
    }
}

char* callAsync(const char* method, const char* args, const uint8_t* bytes, int32_t length) {
    try {
        auto request = requestOf(method, args, bytes, length);
        if (!request) {
            return copyOut(instance().replyLater(method != nullptr ? method : "", missingArgument()));
        }
        return copyOut(instance().callAsync(std::move(*request)));
    } catch (...) {
        return copyOut("");
    }
}

}  // namespace

extern "C" {

char* InitPublicC(const char* support_dir, const char* /*app_set_id*/, const char* /*time_zone*/,
                  bool /*flag*/) {
    try {
        const auto dir = textOf(support_dir);
        if (!dir) {
            throw std::runtime_error("support directory missing");
        }
        return copyOut(instance().initPublic(*dir).dump());
    } catch (const std::exception& e) {
        corvane::core::logDebug("init", "public initialisation failed", e.what());
        // The shape of every failed reply, and no socket to connect to: the bridge stops the start
        // with this reason instead of trying an address that is not there.
        return replyText(Reply::error(corvane::core::kCodeInternal,
                                      std::string("the core library could not start: ") + e.what()));
    } catch (...) {
        return replyText(Reply::error(corvane::core::kCodeInternal, "the core library could not start"));
    }
}

bool InitC(const char* support_dir, const char* cache_dir, const char* identity_json, bool /*flag*/) {
    try {
        if (support_dir == nullptr || identity_json == nullptr) {
            return false;
        }
        return instance().openAccount(support_dir, cache_dir != nullptr ? cache_dir : "", identity_json);
    } catch (...) {
        return false;
    }
}

char* RegisterAndInitC(const char* support_dir, const char* cache_dir, const char* nickname,
                       const char* /*custom_server_url*/, bool /*flag*/) {
    try {
        if (support_dir == nullptr || nickname == nullptr) {
            return replyText(missingArgument());
        }
        return replyText(
            instance().registerAccount(support_dir, cache_dir != nullptr ? cache_dir : "", nickname));
    } catch (...) {
        return replyText(Reply::error(corvane::core::kCodeInternal, "internal error"));
    }
}

char* CallFunc(const char* method, const char* args) {
    return callSync(method, args, nullptr, 0);
}

void CallFuncNoResp(const char* method, const char* args) {
    try {
        if (auto request = requestOf(method, args, nullptr, 0)) {
            instance().callNoReply(std::move(*request));
        }
    } catch (...) {  // nobody reads the outcome
    }
}

char* CallFuncAsync(const char* method, const char* args) {
    return callAsync(method, args, nullptr, 0);
}

char* CallFuncComplexAsync(const char* method, const char* args, const uint8_t* bytes, int32_t length) {
    return callAsync(method, args, bytes, length);
}

void FreeCString(char* text) {
    std::free(text);
}

char* CallFuncComplex(const char* method, const char* args, const uint8_t* bytes, int32_t length) {
    return callSync(method, args, bytes, length);
}

}  // extern "C"
