/*
 * Exercises the core's three call styles through the fixture: synchronous calls, asynchronous
 * calls whose answers arrive later as apiResponse events tagged with the request id, and calls
 * that give no answer. The calls go to the account and public key-value stores and a few small
 * service methods. Tests that use account methods call registerAccount first, since those methods
 * answer kCodeNoAccount before it. The fixture's clock is advanced so that time-to-live entries
 * expire without real waiting.
 */
#include <set>

#include "core_fixture.h"

using namespace corvane::core;
using corvane::core::testing::CoreFixture;
using corvane::core::testing::EventClient;

namespace {
class CallsTest : public CoreFixture {};

// Builds keys and values such as numbered("k", 7) == "k7"; the first test reads the number back
// from the key by dropping its one-letter prefix.
std::string numbered(const char* prefix, int i) {
    std::string s = prefix;
    s += std::to_string(i);
    return s;
}
}  // namespace

TEST_F(CallsTest, ManyRepliesInFlightEachCompleteUnderTheirOwnId) {
    registerAccount();
    std::map<std::string, std::string> expected;  // request id -> key it reads
    for (int i = 0; i < 40; ++i) {
        const std::string key = numbered("k", i);
        callJson("kv.set", {{"key", key}, {"value", i}, {"ttl_seconds", 0}});
        // callAsync returns the request id at once; keying the map by it means a repeated id would
        // overwrite an entry, which the size check below catches.
        expected[core->callAsync({"kv.get", nlohmann::json({{"key", key}}).dump(), {}})] = key;
    }
    ASSERT_EQ(expected.size(), 40u);  // ids are unique
    std::set<std::string> seen;
    // Answers may come in any order, so the loop consumes apiResponse events until every id has
    // been seen once instead of matching them in issue order.
    while (seen.size() < expected.size()) {
        auto e = client->waitFor([](const EventClient::Event& ev) { return ev.name == "apiResponse"; });
        ASSERT_TRUE(e.has_value());
        const auto payload = nlohmann::json::parse(e->payload);
        const std::string id = payload["request_id"];
        ASSERT_TRUE(expected.count(id)) << id;
        EXPECT_TRUE(seen.insert(id).second) << "answered twice: " << id;
        EXPECT_EQ(payload["service_name"], "kv.get");
        EXPECT_EQ(payload["result"]["code"], 0);
        // Key kN was set to the integer N, so for key "k12" substr(1) gives "12" and the expected
        // data is 12.
        EXPECT_EQ(payload["result"]["data"], std::stoi(expected[id].substr(1)));
    }
}

TEST_F(CallsTest, AsyncWriteIsVisibleToTheNextSyncRead) {
    registerAccount();
    for (int i = 0; i < 50; ++i) {
        const auto value = numbered("v", i);
        // The asynchronous write is not awaited: the synchronous read right after it must already
        // see the value, so calls must be handled in the order they were issued.
        const auto id =
            core->callAsync({"kv.set", nlohmann::json({{"key", "draft"}, {"value", value}}).dump(), {}});
        EXPECT_EQ(call("kv.get", R"({"key":"draft"})")["data"], value);
        core->callAsync(
            {"public.kv.set", nlohmann::json({{"key", "language"}, {"value", value}}).dump(), {}});
        EXPECT_EQ(call("public.kv.get", R"({"key":"language"})")["data"], value);
        core->callAsync({"kv.del", R"({"key":"draft"})", {}});
        EXPECT_TRUE(call("kv.get", R"({"key":"draft"})")["data"].is_null());
        if (i == 0) {
            // replyOf looks up the answer to an async id; the first round's set is checked once
            // for success with an empty message.
            EXPECT_EQ(replyOf(id)["result"], nlohmann::json({{"code", 0}, {"message", ""}}));
        }
    }
}

TEST_F(CallsTest, KeyValueMethodsOfBothStores) {
    // The public store works before any account is open; the account store does not.
    EXPECT_EQ(callJson("public.kv.set", {{"key", "themeMode"}, {"value", 1}, {"ttl_seconds", 0}})["code"], 0);
    EXPECT_EQ(call("public.kv.get", R"({"key":"themeMode"})")["data"], 1);
    EXPECT_EQ(call("kv.get", R"({"key":"themeMode"})")["code"], kCodeNoAccount);
    registerAccount();

    callJson("kv.set", {{"key", "chatDraft:x"}, {"value", "hi"}, {"ttl_seconds", 2592000}});
    callJson("kv.set", {{"key", "pinned_conv:a"}, {"value", true}});
    // A missing key (pinned_conv:b) is left out of the batch result rather than returned as null.
    EXPECT_EQ(callJson("kv.getBatch", {{"keys", {"pinned_conv:a", "pinned_conv:b", "chatDraft:x"}}})["data"],
              nlohmann::json({{"pinned_conv:a", true}, {"chatDraft:x", "hi"}}));
    // A prefix is a range of keys, not a pattern: '%' and '_' match only themselves, and the key just
    // past the range ("pinned_conv;" follows "pinned_conv:") is not in it.
    callJson("kv.set", {{"key", "pinned_conv;z"}, {"value", true}});
    callJson("kv.set", {{"key", "pinnedXconv:q"}, {"value", true}});
    // This entry lives 5 s of fixture time: it is listed by the next prefix read and gone after
    // the 6000 ms advance.
    callJson("kv.set", {{"key", "pinned_conv:soon"}, {"value", true}, {"ttl_seconds", 5}});
    EXPECT_EQ(callJson("kv.getByPrefix", {{"prefix", "pinned_conv:"}})["data"],
              nlohmann::json({{"pinned_conv:a", true}, {"pinned_conv:soon", true}}));
    EXPECT_EQ(callJson("kv.getByPrefix", {{"prefix", "pinned%"}})["data"], nlohmann::json::object());
    // An empty prefix is refused outright.
    EXPECT_EQ(callJson("kv.getByPrefix", {{"prefix", ""}})["code"], kCodeBadRequest);
    clock->advanceMs(6000);
    EXPECT_EQ(callJson("kv.getByPrefix", {{"prefix", "pinned_conv:"}})["data"],
              nlohmann::json({{"pinned_conv:a", true}}));
    // The draft was stored with ttl_seconds 2592000; advancing by that many seconds, in
    // milliseconds, on top of the earlier 6000 ms puts the clock past its expiry, so the read
    // returns null.
    clock->advanceMs(2592000LL * 1000);
    EXPECT_TRUE(call("kv.get", R"({"key":"chatDraft:x"})")["data"].is_null());
    // Compaction of both stores is only required to succeed after entries have expired.
    EXPECT_EQ(call("kv.compact")["code"], 0);
    EXPECT_EQ(call("public.kv.compact")["code"], 0);
    EXPECT_EQ(call("public.kv.del", R"({"key":"themeMode"})")["code"], 0);
    EXPECT_TRUE(call("public.kv.get", R"({"key":"themeMode"})")["data"].is_null());
    // The two stores are separate.
    EXPECT_TRUE(call("public.kv.get", R"({"key":"pinned_conv:a"})")["data"].is_null());
}

TEST_F(CallsTest, SmallMethodsAnswerInBothStyles) {
    const auto build = call("system.goBuildInfo");
    EXPECT_EQ(build["code"], 0);
    EXPECT_TRUE(build["data"]["commit"].is_string());
    // No account is open yet, so the debug routes answer carries an empty address and password and
    // no routes.
    EXPECT_EQ(call("debug.routes")["data"],
              nlohmann::json({{"address", ""}, {"password", ""}, {"routes", nlohmann::json::array()}}));
    // callNoReply gives no answer, so its effect is checked directly on the context's client
    // metadata.
    core->callNoReply({"public.setClientMeta", R"({"version":"1.0.0","language":"en"})", {}});
    EXPECT_EQ(core->context().clientMeta()["version"], "1.0.0");

    registerAccount();
    EXPECT_EQ(call("ws.getConnectionStatus")["data"], 2);
    const auto node = call("ws.getConnectedNodeInfo")["data"];
    EXPECT_TRUE(node["host"].is_string());
    EXPECT_EQ(node["cert_fp"], "");
    // An empty parameter string is accepted by a method that takes none.
    EXPECT_EQ(replyOf(core->callAsync({"ws.unsubscribeGroup", "", {}}))["result"]["code"], 0);
    // The same status asked through callAsync must match the synchronous answer and name the
    // method it answers.
    const auto status = replyOf(core->callAsync({"ws.getConnectionStatus", "", {}}));
    EXPECT_EQ(status["service_name"], "ws.getConnectionStatus");
    EXPECT_EQ(status["result"]["data"], 2);
}
