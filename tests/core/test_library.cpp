// The shared library as the client uses it: loaded with dlopen, reached through its nine exports,
// events read from its socket.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "corvane_core.h"
#include "event_client.h"
#include "temp_dir.h"

using corvane::core::testing::EventClient;
using corvane::core::testing::TempDir;

namespace {

// F comes from decltype of the header's declaration, so each pointer has exactly the exported
// signature. A missing symbol fails the test but returns null instead of aborting.
template <typename F>
F bind(void* lib, const char* name) {
    void* sym = ::dlsym(lib, name);
    EXPECT_NE(sym, nullptr) << name;
    return reinterpret_cast<F>(sym);
}

// Copies the returned text and frees it with std::free; a null pointer reads as "". Each returned
// pointer must pass through here only once.
std::string take(char* text) {
    std::string s = text != nullptr ? text : "";
    std::free(text);
    return s;
}

}  // namespace

TEST(Library, ExportsOnlyTheNineFunctions) {
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here.
    // RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void* lib = ::dlopen(CORVANE_CORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    for (const char* name : {"InitC", "InitPublicC", "RegisterAndInitC", "FreeCString", "CallFunc",
                             "CallFuncNoResp", "CallFuncAsync", "CallFuncComplex", "CallFuncComplexAsync"}) {
        EXPECT_NE(::dlsym(lib, name), nullptr) << name;
    }
    // Internal C++ names stay inside.
    EXPECT_EQ(::dlsym(lib, "_ZN7corvane4core4CoreC1ENS0_11CoreOptionsE"), nullptr);
}

// A start that cannot happen is a failed reply the bridge recognises, never an empty socket address.
TEST(Library, AFailedStartIsAFailedReplyWithItsReasonAndNoAddress) {
    // Each test points CORVANE_RELAY_DIR at its own temporary folder before loading the library.
    TempDir dir;
    ::setenv("CORVANE_RELAY_DIR", dir.sub("relay").c_str(), 1);
    // A plain file stands where a folder is needed, so the support path under it cannot be created
    // and the start must fail.
    const std::string blocker = dir.sub("plain-file");
    std::ofstream(blocker) << "not a folder";
    void* lib = ::dlopen(CORVANE_CORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto initPublic = bind<decltype(&InitPublicC)>(lib, "InitPublicC");
    const auto reply =
        nlohmann::json::parse(take(initPublic((blocker + "/support").c_str(), "", "UTC", false)));
    // value() defaults to 0, so a reply missing "code" also fails this check.
    EXPECT_NE(reply.value("code", 0), 0) << reply.dump();
    EXPECT_NE(reply.value("message", ""), "") << reply.dump();
    EXPECT_FALSE(reply.contains("address")) << reply.dump();
}

TEST(Library, RegisterReopenUseBothStoresAndReceiveEvents) {
    TempDir dir;
    ::setenv("CORVANE_RELAY_DIR", dir.sub("relay").c_str(), 1);
    void* lib = ::dlopen(CORVANE_CORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto initPublic = bind<decltype(&InitPublicC)>(lib, "InitPublicC");
    auto registerAndInit = bind<decltype(&RegisterAndInitC)>(lib, "RegisterAndInitC");
    auto initC = bind<decltype(&InitC)>(lib, "InitC");
    auto callFunc = bind<decltype(&CallFunc)>(lib, "CallFunc");
    auto callAsync = bind<decltype(&CallFuncAsync)>(lib, "CallFuncAsync");
    auto callNoResp = bind<decltype(&CallFuncNoResp)>(lib, "CallFuncNoResp");
    auto freeText = bind<decltype(&FreeCString)>(lib, "FreeCString");

    const auto support = dir.sub("support");
    const auto cache = dir.sub("cache");
    // The public start replies with a unix socket address and a token, which EventClient uses to
    // read events.
    const auto info = nlohmann::json::parse(take(initPublic(support.c_str(), "", "Europe/Paris", false)));
    ASSERT_EQ(info["type"], "unix");
    EventClient client(info["address"], info["token"].get<std::string>());
    callNoResp("public.setClientMeta", R"({"version":"0.1.0","language":"en","source":""})");

    // The "data" of a successful registration is the identity text that InitC then takes.
    const auto reg =
        nlohmann::json::parse(take(registerAndInit(support.c_str(), cache.c_str(), "Dana", "", false)));
    ASSERT_EQ(reg["code"], 0) << reg.dump();
    const std::string identity = reg["data"];
    ASSERT_TRUE(initC(support.c_str(), cache.c_str(), identity.c_str(), false));

    auto sync = [&](const char* method, const std::string& args) {
        return nlohmann::json::parse(take(callFunc(method, args.c_str())));
    };
    EXPECT_EQ(sync("getCurrentUser", "")["data"]["nickname"], "Dana");

    // callAsync returns only a request id. Its result arrives later as an apiResponse event
    // carrying that id.
    const std::string id =
        take(callAsync("kv.set", R"({"key":"callRingtone","value":false,"ttl_seconds":0})"));
    EXPECT_EQ(sync("kv.get", R"({"key":"callRingtone"})")["data"], false);
    const std::string pid =
        take(callAsync("public.kv.set", R"({"key":"language","value":"ja","ttl_seconds":0})"));
    EXPECT_EQ(sync("public.kv.get", R"({"key":"language"})")["data"], "ja");

    bool sawStatus = false;
    int replies = 0;
    // Events arrive in any order, so the loop reads until both asynchronous replies are in. Along
    // the way it notes whether any wsConnectStatus had status 2.
    while (replies < 2) {
        auto e = client.next();
        ASSERT_TRUE(e.has_value());
        if (e->name == "wsConnectStatus") {
            const auto s = nlohmann::json::parse(e->payload);
            sawStatus = sawStatus || s["status"] == 2;
            EXPECT_TRUE(s.contains("errMsg") && s.contains("node"));
        } else if (e->name == "apiResponse") {
            const auto r = nlohmann::json::parse(e->payload);
            EXPECT_TRUE(r["request_id"] == id || r["request_id"] == pid);
            EXPECT_EQ(r["result"]["code"], 0);
            ++replies;
        }
    }
    EXPECT_TRUE(sawStatus);
    // This text is released through the library's own FreeCString instead of take.
    freeText(callFunc("system.goBuildInfo", ""));  // FreeCString releases what the library returned
}
