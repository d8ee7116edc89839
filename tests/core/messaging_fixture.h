/*
 * A test fixture with two peers, Alice and Bob, each with its own core, data directory and event
 * client, all sharing one relay directory and one hand-driven clock. SetUp starts both. The first
 * start of a peer registers a new account, and any later start reopens it from the identity that
 * was kept, so stop followed by start gives a restart over the same stored data. befriend writes
 * the friendship straight into the relay and into both accounts, call drives a core's methods, and
 * waitMessage and waitEvent read the events its client receives.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "assembly/core.h"
#include "event_client.h"
#include "relay/relay.h"
#include "social/own_relationships.h"
#include "social/relationships.h"
#include "store/database.h"
#include "system/account.h"
#include "temp_dir.h"

namespace corvane::core::testing {

// Two (or more) accounts, each with its own core, data directory and event client, on one relay and
// one hand-driven clock.
class MessagingFixture : public ::testing::Test {
protected:
    // The directory is made along with the peer and outlives stop, so a restarted core finds the
    // account it left; identity stays empty until the first registration.
    struct Peer {
        std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
        std::unique_ptr<Core> core;
        std::unique_ptr<EventClient> client;
        std::string id;
        std::string identity;
    };

    void SetUp() override {
        start(alice, "Alice");
        start(bob, "Bob");
    }

    // Every core gets the fixture's clock and relay directory, so all peers see the same time and
    // the same relay; the 20 ms interval sets how often each core polls.
    std::unique_ptr<Core> makeCore() {
        CoreOptions options;
        options.clock = clock;
        options.relayDir = relay.path();
        options.pollInterval = std::chrono::milliseconds(20);
        return std::make_unique<Core>(options);
    }

    void start(Peer& p, const std::string& nickname) {
        p.core = makeCore();
        const auto info = p.core->initPublic(p.dir->sub("support"));
        p.client = std::make_unique<EventClient>(info["address"], info["token"].get<std::string>());
        // An empty identity marks the first start: register, and keep the identity string the
        // reply carries for later reopening.
        if (p.identity.empty()) {
            auto reply = p.core->registerAccount(p.dir->sub("support"), p.dir->sub("cache"), nickname);
            ASSERT_EQ(reply.code, 0) << reply.message;
            p.identity = reply.data.get<std::string>();
        } else {
            ASSERT_TRUE(p.core->openAccount(p.dir->sub("support"), p.dir->sub("cache"), p.identity));
        }
        // Asked of the core after either path, so id is set the same way after a register and
        // after a reopen.
        p.id = p.core->call({"getCurrentUser", "", {}}).data["user_id"];
    }

    void stop(Peer& p) {
        // The event client, made from the core's address and token, goes before the core it
        // connects to.
        p.client.reset();
        p.core.reset();
    }

    // Makes both friends, in the relay and in each account's own records, as an accepted request
    // would (without its notices and system messages).
    void befriend(Peer& a, Peer& b) {
        // Any peer's core reaches the shared relay, so a's is used for both.
        auto& relayDb = a.core->context().relay()->database();
        Relationships(relayDb).befriend(a.id, b.id, 1);
        const auto own = [&](Peer& p) {
            auto& account = *p.core->context().account();
            return OwnRelationships(account.database(), relayDb, account.identity(), clock->nowMs());
        };
        // The order matters: b can find a's request acceptable only after a asks, and a refreshes
        // last so that it picks up b's acceptance.
        own(a).ask(b.id);
        auto theirs = own(b).acceptable(a.id);
        own(b).accept(theirs);
        own(a).refresh(b.id);
    }

    static nlohmann::json call(Peer& p, const std::string& method, const nlohmann::json& body) {
        // A string body is passed as it is rather than dumped, so call(p, m, "g1") sends g1 and
        // not the quoted "\"g1\"".
        return p.core->call({method, body.is_string() ? body.get<std::string>() : body.dump(), {}}).toJson();
    }

    // Reads chatMessageNew events until one holds a message that `match` accepts.
    static nlohmann::json waitMessage(Peer& p, const std::function<bool(const nlohmann::json&)>& match) {
        nlohmann::json found;
        const auto e = p.client->waitFor([&](const EventClient::Event& ev) {
            if (ev.name != "chatMessageNew") {
                return false;
            }
            // The payload is a JSON array of messages, and the first one that match accepts is
            // kept.
            for (const auto& m : nlohmann::json::parse(ev.payload)) {
                if (match(m)) {
                    found = m;
                    return true;
                }
            }
            return false;
        });
        // On a timeout found stays a null JSON value.
        EXPECT_TRUE(e.has_value()) << "no such message arrived";
        return found;
    }

    static nlohmann::json waitEvent(Peer& p, const std::string& name) {
        const auto e = p.client->waitFor([&](const EventClient::Event& ev) { return ev.name == name; });
        EXPECT_TRUE(e.has_value()) << "no " << name;
        // The parse does not throw: a malformed payload gives a discarded value, and a missing
        // event gives null.
        return e ? nlohmann::json::parse(e->payload, nullptr, false) : nlohmann::json();
    }

    // Builds a match for waitMessage on the client message id and status together.
    static std::function<bool(const nlohmann::json&)> is(const std::string& cmid, const std::string& status) {
        return
            [=](const nlohmann::json& m) { return m["client_message_id"] == cmid && m["status"] == status; };
    }

    // Where the client finds a file of this account.
    static std::string localPath(Peer& p, const std::string& fileId, const std::string& ext) {
        // Files are spread by the first four characters of their id: id "abcdef" with ".png" lands
        // in files/ab/cd/abcdef.png.
        return p.dir->sub("support") + "/prod/users/" + p.id + "/files/" + fileId.substr(0, 2) + "/" +
               fileId.substr(2, 2) + "/" + fileId + ext;
    }

    static std::string readFile(const std::string& path) {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string writeFile(const std::string& name, const std::string& bytes) {
        // Writes inside the fixture's own files directory and returns the full path, ready to be
        // handed to a core.
        const auto path = files.sub(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // One clock shared by every core this fixture makes; tests move time forward by hand.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    TempDir relay;
    TempDir files;
    Peer alice;
    Peer bob;
};

}  // namespace corvane::core::testing
