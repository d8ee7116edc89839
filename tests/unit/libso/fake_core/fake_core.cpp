// A stand-in library with the core's nine exports, so the bridge's loading, string and memory rules
// can be tested without the real core. Every returned text comes from malloc, as the real one's do.
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Hold the method and arguments of the latest asynchronous and fire-and-forget calls, joined by |,
// so a test can read them back through CallFunc.
std::string lastAsync;
std::string lastNoResp;
// Set during static initialisation, which runs in the thread that loads the library, so
// RegisterAndInitC can tell whether it runs on another thread.
pthread_t loadingThread = pthread_self();

// Copies into a malloc'd, zero-terminated buffer because FreeCString releases returned text with
// free.
char* dup(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

// Escapes only quote and backslash with a backslash; every other character, control characters
// included, is copied unchanged.
std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Puts the given JSON text, unchecked, into a success envelope with code 0 and an empty message.
std::string reply(const std::string& dataJson) {
    return "{\"code\":0,\"message\":\"\",\"data\":" + dataJson + "}";
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) char* InitPublicC(const char* support, const char* appSet,
                                                         const char* tz, bool flag) {
    // A test may make the start fail as a core would.
    if (const char* reply = std::getenv("FAKE_CORE_INIT_REPLY")) {
        return dup(reply);
    }
    // Echoes the three strings and the flag back as JSON so a test can check what the bridge
    // passed in.
    return dup("{\"type\":\"unix\",\"address\":\"/nowhere\",\"token\":\"t\",\"support\":" + quote(support) +
               ",\"app_set\":" + quote(appSet) + ",\"tz\":" + quote(tz) +
               ",\"flag\":" + (flag ? "true" : "false") + "}");
}

__attribute__((visibility("default"))) bool InitC(const char*, const char*, const char* identity, bool) {
    // Succeeds only when the identity text equals this one byte for byte.
    return std::strcmp(identity, "{\"id\":\"good\"}") == 0;
}

__attribute__((visibility("default"))) char* RegisterAndInitC(char*, char*, char* nickname, char* server,
                                                              bool) {
    const bool offMainThread = !pthread_equal(pthread_self(), loadingThread);
    // The data is a quoted string holding JSON, not an object, so it must be decoded a second
    // time; nickname and server go in without escaping.
    return dup(reply(quote(std::string("{\"nickname\":\"") + nickname + "\",\"server\":\"" + server +
                           "\",\"worker\":" + (offMainThread ? "true" : "false") + "}")));
}

#ifndef FAKE_CORE_OMIT_FREE
__attribute__((visibility("default"))) void FreeCString(char* s) {
    std::free(s);
}
#endif

__attribute__((visibility("default"))) char* CallFunc(const char* method, const char* args) {
    const std::string m = method;
    const std::string a = args;
    if (m == "echo") {
        return dup(reply(quote(a)));
    }
    if (m == "byteLength") {
        return dup(reply(std::to_string(std::strlen(args))));
    }
    if (m == "big") {
        // Answers with as many x characters as the decimal number in args, so 3 gives xxx and a
        // non-number gives an empty string.
        return dup(reply(quote(std::string(std::strtoul(args, nullptr, 10), 'x'))));
    }
    if (m == "empty") {
        return dup("{}");
    }
    if (m == "array") {
        return dup("[1,2]");
    }
    if (m == "bare") {
        return dup("true");
    }
    if (m == "notJson") {
        return dup("{oops");
    }
    if (m == "badUtf8") {
        return dup("{\"code\":0,\"message\":\"\xff\xfe\"}");
    }
    if (m == "nullPointer") {
        return nullptr;
    }
    if (m == "lastAsync") {
        return dup(reply(quote(lastAsync)));
    }
    if (m == "lastNoResp") {
        return dup(reply(quote(lastNoResp)));
    }
    return dup("{\"code\":1,\"message\":\"unknown method\"}");
}

__attribute__((visibility("default"))) void CallFuncNoResp(const char* method, const char* args) {
    lastNoResp = std::string(method) + "|" + args;
}

__attribute__((visibility("default"))) char* CallFuncAsync(const char* method, const char* args) {
    lastAsync = std::string(method) + "|" + args;
    // The identifier depends only on the method, e.g. id-echo, so repeated calls to one method
    // share it.
    return dup(std::string("id-") + method);
}

__attribute__((visibility("default"))) char* CallFuncComplex(const char*, const char*, const std::uint8_t*,
                                                             std::int32_t) {
    return dup("{}");
}

__attribute__((visibility("default"))) char* CallFuncComplexAsync(const char* method, const char* args,
                                                                  const std::uint8_t* bytes,
                                                                  std::int32_t length) {
    // Sums the bytes as unsigned values so the reply shows that the whole buffer arrived; bytes 1,
    // 2, 3 give bytes-3-6.
    unsigned sum = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        sum += bytes[i];
    }
    lastAsync = std::string(method) + "|" + args;
    return dup("bytes-" + std::to_string(length) + "-" + std::to_string(sum));
}
}
