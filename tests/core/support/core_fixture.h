#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "assembly/core.h"
#include "event_client.h"
#include "temp_dir.h"

namespace corvane::core::testing {

// One Core with its own support directory on a relay of its own (or a shared one), its public store
// open and an event client connected.
class CoreFixture : public ::testing::Test {
protected:
    std::unique_ptr<Core> makeCore(const std::string& relayDir) {
        CoreOptions options;
        options.clock = clock;
        options.relayDir = relayDir;
        options.pollInterval = std::chrono::milliseconds(20);
        return std::make_unique<Core>(options);
    }

    void SetUp() override {
        core = makeCore(dir.sub("relay"));
        const auto info = core->initPublic(dir.sub("support"));
        client = std::make_unique<EventClient>(info["address"], info["token"].get<std::string>());
    }

    std::string registerAccount(const std::string& nickname = "Alice") {
        auto reply = core->registerAccount(dir.sub("support"), dir.sub("cache"), nickname);
        EXPECT_EQ(reply.code, 0) << reply.message;
        return reply.data.get<std::string>();
    }

    nlohmann::json call(const std::string& method, const std::string& args = "") {
        return core->call({method, args, {}}).toJson();
    }

    nlohmann::json callJson(const std::string& method, const nlohmann::json& args) {
        return call(method, args.dump());
    }

    // The apiResponse of one request id, read from the socket.
    nlohmann::json replyOf(const std::string& requestId) {
        auto e = client->waitFor([&](const EventClient::Event& ev) {
            return ev.name == "apiResponse" && nlohmann::json::parse(ev.payload)["request_id"] == requestId;
        });
        EXPECT_TRUE(e.has_value()) << "no reply for " << requestId;
        return e ? nlohmann::json::parse(e->payload) : nlohmann::json();
    }

    TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<Core> core;
    std::unique_ptr<EventClient> client;
};

}  // namespace corvane::core::testing
