// A core with only the method catalogue: what it makes of requests beyond it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "system/method_catalogue.h"

using corvane::core::asCatalogueRequest;
using corvane::core::Request;

// Each case goes through asCatalogueRequest. A null read means the request must be refused.
// Otherwise the arguments it yields must equal read: as JSON when read parses to an object, and as
// plain text when it does not.
TEST(MethodCatalogue, OnlyCatalogueMethodsAndTheirFieldsPass) {
    struct Case {
        const char* method;
        const char* sent;
        const char* read;  // nullptr: not a method of the catalogue
    };
    const Case cases[] = {
        {"chat.getInviteLinkInfo", R"({"link_json":"{}"})", nullptr},
        {"kv.getByPrefix", R"({"prefix":"pinnedConv:"})", nullptr},
        {"storage.getConversations", R"({"limit":20})", ""},
        {"storage.getConversations", R"({"chat_ids":["a"]})", ""},
        {"storage.getMessages",
         R"({"chat_id":"c","limit":30,"less_than_ts":5,"less_than_client_message_id":"m","less_than_sender_id":"s"})",
         R"({"chat_id":"c","less_than_client_message_id":"m","less_than_ts":5,"limit":30})"},
        {"storage.clearUnread", "chat-1", "chat-1"},
        {"net.resendLocalMsgChat", R"({"any":"record field"})", R"({"any":"record field"})"},
        {"kv.set", R"({"key":"k","value":{"deep":1},"ttl_seconds":0})",
         R"({"key":"k","ttl_seconds":0,"value":{"deep":1}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.sent);
        const auto read = asCatalogueRequest(Request{c.method, c.sent, {}});
        ASSERT_EQ(read.has_value(), c.read != nullptr);
        if (!read) {
            continue;
        }
        // Parsing without exceptions turns "" or plain text such as chat-1 into a discarded value,
        // so only object texts take the JSON comparison. The storage.getConversations cases
        // therefore expect args to be empty text.
        const auto expected = nlohmann::json::parse(c.read, nullptr, false);
        if (expected.is_object()) {
            // Comparing parsed values ignores key order, so the sorted keys in read match args
            // whatever order it writes them in.
            EXPECT_EQ(nlohmann::json::parse(read->args), expected);
        } else {
            EXPECT_EQ(read->args, c.read);
        }
    }
}
