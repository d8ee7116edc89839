// Bad input through the C exports: every case gets a reply with a non-zero code and a message, and
// nothing crashes, blocks or goes unanswered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "corvane_core.h"
#include "event_client.h"
#include "system/reply.h"
#include "temp_dir.h"

using namespace corvane::core;
using corvane::core::testing::EventClient;
using corvane::core::testing::TempDir;

namespace {

// Copies a string returned by an export and frees it with std::free. A null return fails the
// expectation and gives an empty string, so the JSON parse that follows throws instead of
// dereferencing null.
std::string take(char* text) {
    EXPECT_NE(text, nullptr);
    std::string s = text != nullptr ? text : "";
    std::free(text);
    return s;
}

// Runs one synchronous call and parses its reply. Refusals must be JSON too, or the parse throws
// and fails the test.
nlohmann::json callFunc(const char* method, const char* args) {
    return nlohmann::json::parse(take(CallFunc(method, args)));
}

// One call that must be refused: a label for the trace, the method and argument text handed to
// CallFunc, and the reply code it must produce.
struct BadCall {
    const char* name;
    const char* method;
    const char* args;
    int code;
};

class BadInputTest : public ::testing::Test {
protected:
    // The exports hold one process-wide library, so the directories live as long as the suite.
    static void SetUpTestSuite() {
        // The relay directory goes into the environment before InitPublicC runs. Every test in the
        // suite then works under this one temporary directory.
        dir = new TempDir();
        ::setenv("CORVANE_RELAY_DIR", dir->sub("relay").c_str(), 1);
        const auto support = dir->sub("support");
        // The public init reply carries the address and token that the event client connects with.
        // These are read straight from the reply without checking its code.
        info = nlohmann::json::parse(take(InitPublicC(support.c_str(), "", "UTC", false)));
        client = new EventClient(info["address"], info["token"].get<std::string>());
    }
    // The client is deleted before the directory, which is the reverse of the order they were made
    // in.
    static void TearDownTestSuite() {
        delete client;
        delete dir;
    }

    // A refusal means three things: the expected code, a non-empty message and no "data" field.
    // SCOPED_TRACE puts the case name on any failure.
    static void expectRefused(const BadCall& c) {
        SCOPED_TRACE(c.name);
        const auto reply = callFunc(c.method, c.args);
        EXPECT_EQ(reply["code"], c.code);
        EXPECT_FALSE(reply["message"].get<std::string>().empty());
        EXPECT_FALSE(reply.contains("data"));
    }

    // An asynchronous export returns a request id, and its answer comes later as an apiResponse
    // event whose payload names that id. If waitFor finds no such event, a null JSON is returned,
    // so the field checks fail without crashing.
    static nlohmann::json asyncReply(char* id) {
        const std::string requestId = take(id);
        EXPECT_FALSE(requestId.empty());
        auto e = client->waitFor([&](const EventClient::Event& ev) {
            return ev.name == "apiResponse" && nlohmann::json::parse(ev.payload)["request_id"] == requestId;
        });
        return e ? nlohmann::json::parse(e->payload) : nlohmann::json();
    }

    // These are static inline so that SetUpTestSuite and every test share the same directory,
    // client and init reply.
    static inline TempDir* dir = nullptr;
    static inline EventClient* client = nullptr;
    static inline nlohmann::json info;
};

}  // namespace

TEST_F(BadInputTest, EveryBadCallIsAnsweredWithAFailure) {
    // Only the public init has run at this point. Account-bound methods answer kCodeNoAccount,
    // while the public ones still check their arguments and answer kCodeBadRequest.
    const BadCall beforeAccount[] = {
        {"unknown method", "nope.nothing", "", kCodeUnknownMethod},
        {"empty method", "", "", kCodeUnknownMethod},
        {"method not UTF-8", "kv.\xff\xfe", "", kCodeUnknownMethod},
        {"account store before InitC", "kv.get", R"({"key":"a"})", kCodeNoAccount},
        {"current user before InitC", "getCurrentUser", "", kCodeNoAccount},
        {"connection before InitC", "ws.getConnectionStatus", "", kCodeNoAccount},
        {"public store: not JSON", "public.kv.get", "{key", kCodeBadRequest},
        {"client meta: not an object", "public.setClientMeta", "\"x\"", kCodeBadRequest},
    };
    for (const auto& c : beforeAccount) {
        expectRefused(c);
    }

    const auto support = dir->sub("support");
    const auto cache = dir->sub("cache");
    // InitC returns false both for JSON that is not an identity and for a null identity.
    // RegisterAndInitC with a null support directory still replies, with a non-zero code.
    EXPECT_FALSE(InitC(support.c_str(), cache.c_str(), "{\"not\":\"an identity\"}", false));
    EXPECT_FALSE(InitC(support.c_str(), cache.c_str(), nullptr, false));
    EXPECT_NE(nlohmann::json::parse(take(RegisterAndInitC(nullptr, cache.c_str(), "Bob", "", false)))["code"],
              0);
    const auto reg =
        nlohmann::json::parse(take(RegisterAndInitC(support.c_str(), cache.c_str(), "Bob", "", false)));
    // ASSERT ends the test here on failure, because every case below needs a signed-in account.
    // The dump shows what the reply said.
    ASSERT_EQ(reg["code"], 0) << reg.dump();

    // Each case fails argument checking. ttl_seconds must be a non-negative integer, so the text
    // "10", 1.5 and -1 are all refused, and each batch key must be a string.
    const BadCall withAccount[] = {
        {"not JSON", "kv.get", "not json", kCodeBadRequest},
        {"array, not object", "kv.get", "[]", kCodeBadRequest},
        {"key of another type", "kv.get", R"({"key":5})", kCodeBadRequest},
        {"key missing", "kv.del", "{}", kCodeBadRequest},
        {"value missing", "kv.set", R"({"key":"a"})", kCodeBadRequest},
        {"ttl not an integer", "kv.set", R"({"key":"a","value":1,"ttl_seconds":"10"})", kCodeBadRequest},
        {"ttl fractional", "kv.set", R"({"key":"a","value":1,"ttl_seconds":1.5})", kCodeBadRequest},
        {"ttl negative", "kv.set", R"({"key":"a","value":1,"ttl_seconds":-1})", kCodeBadRequest},
        {"keys not a list", "kv.getBatch", R"({"keys":"a"})", kCodeBadRequest},
        {"keys not texts", "kv.getBatch", R"({"keys":["a",1]})", kCodeBadRequest},
        {"empty arguments", "kv.get", "", kCodeBadRequest},
        {"prefix missing", "kv.getByPrefix", "{}", kCodeBadRequest},
        {"prefix not a text", "kv.getByPrefix", R"({"prefix":1})", kCodeBadRequest},
        {"conversation ids not a list", "storage.getConversations", R"({"chat_ids":"a"})", kCodeBadRequest},
        {"conversation limit not an integer", "storage.getConversations", R"({"limit":"5"})",
         kCodeBadRequest},
        {"conversation arguments not JSON", "storage.getConversations", "[", kCodeBadRequest},
    };
    for (const auto& c : withAccount) {
        expectRefused(c);
    }
    // A refused write leaves nothing behind.
    EXPECT_TRUE(callFunc("kv.get", R"({"key":"a"})")["data"].is_null());

    // Null pointers and impossible byte counts.
    expectRefused({"null method", nullptr, "", kCodeBadRequest});
    // A null method or null arguments count as a bad request, not an unknown method.
    expectRefused({"null arguments", "kv.get", nullptr, kCodeBadRequest});
    // A null byte pointer with a count of 5, and a real one-byte buffer with a count of -1, are
    // both refused as bad requests.
    const auto nullBytes =
        nlohmann::json::parse(take(CallFuncComplex("kv.get", R"({"key":"a"})", nullptr, 5)));
    EXPECT_EQ(nullBytes["code"], kCodeBadRequest);
    const uint8_t bytes[1] = {0};
    const auto negative = nlohmann::json::parse(take(CallFuncComplex("kv.get", R"({"key":"a"})", bytes, -1)));
    EXPECT_EQ(negative["code"], kCodeBadRequest);
    // This export returns nothing, so the only check is that the call comes back.
    CallFuncNoResp(nullptr, nullptr);  // nothing to answer, nothing to crash

    // Asynchronous calls always answer under the id they returned.
    const auto unknown = asyncReply(CallFuncAsync("nope.nothing", ""));
    // The asynchronous answer echoes the method under service_name and nests the usual reply under
    // result.
    EXPECT_EQ(unknown["service_name"], "nope.nothing");
    EXPECT_EQ(unknown["result"]["code"], kCodeUnknownMethod);
    EXPECT_EQ(asyncReply(CallFuncAsync("kv.set", "{"))["result"]["code"], kCodeBadRequest);
    // A method that is not UTF-8 is an unknown method here too, just as on the synchronous path.
    EXPECT_EQ(asyncReply(CallFuncAsync("kv.\xff", ""))["result"]["code"], kCodeUnknownMethod);
    EXPECT_EQ(asyncReply(CallFuncAsync(nullptr, nullptr))["result"]["code"], kCodeBadRequest);
    EXPECT_EQ(asyncReply(CallFuncComplexAsync("kv.get", "{}", nullptr, 3))["result"]["code"],
              kCodeBadRequest);
}
