#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "assembly/core.h"
#include "event_client.h"
#include "relay/relay.h"
#include "temp_dir.h"

namespace corvane::core::testing {

// Two or more accounts, each with its own Core and event client, on one relay and one clock.
class SocialFixture : public ::testing::Test {
protected:
    struct Party {
        TempDir dir;
        std::unique_ptr<Core> core;
        std::unique_ptr<EventClient> events;
        std::string id;
        std::string identity;  // the identity JSON text, to open the account again
        int markers = 0;
    };

    std::unique_ptr<Party> join(const std::string& nickname) {
        auto p = std::make_unique<Party>();
        start(*p, &nickname);
        return p;
    }

    // A real restart: a new core opens the account from what the earlier one stored. `whileClosed`
    // runs while no core of the account is open.
    void reopen(Party& p, const std::function<void()>& whileClosed = {}) {
        p.events.reset();
        p.core.reset();
        if (whileClosed) {
            whileClosed();
        }
        start(p, nullptr);
    }

    // The account restored from its recovery phrase alone on a new device: nothing the earlier
    // device stored is there, and the identity comes back from the phrase.
    void restoreFromPhrase(Party& p) {
        p.events.reset();
        p.core.reset();
        std::filesystem::remove_all(p.dir.sub("support"));
        std::filesystem::remove_all(p.dir.sub("cache"));
        const auto phrase = nlohmann::json::parse(p.identity)["mnemonic"].get<std::string>();
        start(p, nullptr, &phrase);
    }

    void start(Party& p, const std::string* nickname, const std::string* phrase = nullptr) {
        CoreOptions options;
        options.clock = clock;
        options.relayDir = relay.sub("relay");
        options.pollInterval = std::chrono::milliseconds(10);
        p.core = std::make_unique<Core>(options);
        // The barrier of settle(): mailboxes are read in order, so once the marker is read every
        // notice posted before it has been handled.
        p.core->envelopes().add("test.marker", [](Context& ctx, Account&, const Envelope& e) {
            ctx.events().push("toastGeneral", "marker:" + std::string(e.body.begin(), e.body.end()));
        });
        const auto info = p.core->initPublic(p.dir.sub("support"));
        p.events = std::make_unique<EventClient>(info["address"], info["token"].get<std::string>());
        if (phrase) {
            const auto reply = p.core->call({"public.restoreAccount",
                                             nlohmann::json{{"mnemonic", *phrase},
                                                            {"password", ""},
                                                            {"backup_file", ""},
                                                            {"app_support_dir", p.dir.sub("support")},
                                                            {"app_cache_dir", p.dir.sub("cache")},
                                                            {"is_debug", false}}
                                                 .dump(),
                                             {}});
            EXPECT_EQ(reply.code, 0) << reply.message;
            p.identity = reply.data["identity_json"].get<std::string>();
        }
        if (nickname) {
            const auto reply = p.core->registerAccount(p.dir.sub("support"), p.dir.sub("cache"), *nickname);
            EXPECT_EQ(reply.code, 0) << reply.message;
            p.identity = reply.data.get<std::string>();
        } else {
            EXPECT_TRUE(p.core->openAccount(p.dir.sub("support"), p.dir.sub("cache"), p.identity));
        }
        p.id = p.core->call({"getCurrentUser", "", {}}).data["user_id"];
        settle(p);
    }

    static nlohmann::json call(Party& p, const std::string& method, const std::string& args = "") {
        return p.core->call({method, args, {}}).toJson();
    }
    static nlohmann::json call(Party& p, const std::string& method, const nlohmann::json& args) {
        return call(p, method, args.dump());
    }
    static nlohmann::json data(Party& p, const std::string& method, const char* args) {
        return data(p, method, std::string(args));
    }
    static nlohmann::json call(Party& p, const std::string& method, const char* args) {
        return call(p, method, std::string(args));
    }
    static nlohmann::json data(Party& p, const std::string& method, const std::string& args = "") {
        auto reply = call(p, method, args);
        EXPECT_EQ(reply["code"], 0) << method << ": " << reply["message"];
        return reply["data"];
    }
    static nlohmann::json data(Party& p, const std::string& method, const nlohmann::json& args) {
        return data(p, method, args.dump());
    }

    // Every event the party received since the last settle, once everything sent to it so far has
    // been read; connection and reply events left out.
    std::vector<EventClient::Event> settle(Party& p) {
        const std::string tag = std::to_string(++p.markers);
        p.core->context().relay()->post("test", p.id, "test.marker",
                                        std::vector<uint8_t>(tag.begin(), tag.end()));
        p.events->skipped.clear();
        const auto marker = p.events->waitFor([&](const EventClient::Event& e) {
            return e.name == "toastGeneral" && e.payload == "marker:" + tag;
        });
        EXPECT_TRUE(marker.has_value()) << "the mailbox was not read";
        std::vector<EventClient::Event> out;
        for (auto& e : p.events->skipped) {
            if (e.name != "wsConnectStatus" && e.name != "apiResponse") {
                out.push_back(std::move(e));
            }
        }
        p.events->skipped.clear();
        return out;
    }

    static std::vector<std::string> names(const std::vector<EventClient::Event>& events) {
        std::vector<std::string> out;
        for (const auto& e : events) {
            out.push_back(e.name);
        }
        return out;
    }
    static const EventClient::Event* find(const std::vector<EventClient::Event>& events,
                                          const std::string& name) {
        const auto it =
            std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.name == name; });
        return it == events.end() ? nullptr : &*it;
    }

    // Alice asks, Bob accepts; both settled afterwards.
    void befriend(Party& a, Party& b) {
        data(a, "http.addFriend", nlohmann::json{{"chat_id", b.id}, {"message", "hi"}});
        settle(b);
        data(b, "http.acceptFriend", a.id);
        settle(a);
        settle(b);
    }

    TempDir relay;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

}  // namespace corvane::core::testing
