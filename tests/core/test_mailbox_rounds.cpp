// A relay round in which nothing changed reads nothing. These cases make the changes such a round
// could miss (an envelope from another process or connection, a write to the account's database by
// another connection, an offer whose minute passes while nothing is written) and drive the rounds by
// hand: each change is acted on in the very next round, and only once.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core_fixture.h"
#include "other_process.h"
#include "relay/mailbox_poller.h"
#include "relay/relay.h"
#include "store/database.h"
#include "system/account.h"

using namespace corvane::core;
using corvane::core::testing::CoreFixture;
using corvane::core::testing::EventClient;
using corvane::core::testing::writeFromAnotherProcess;

namespace {

constexpr const char* kKind = "test.rounds";

class MailboxRoundsTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        core->envelopes().add(kKind,
                              [this](Context&, Account&, const Envelope& e) { delivered.push_back(e.id); });
        registerAccount("Alice");
        me = call("getCurrentUser")["data"]["user_id"];
        // The core's own poller stays out of the way: every round here is one the test runs.
        coreRounds = core->holdMailbox();
        auto& context = core->context();
        poller = std::make_unique<MailboxPoller>(context, core->envelopes(), context.account(),
                                                 std::chrono::milliseconds(20));
        settle();
    }

    // The core and its poller end while what their handler writes to still lives.
    void TearDown() override {
        poller.reset();
        coreRounds = {};
        core.reset();
    }

    // Rounds until one finds nothing, then one more: the next round has nothing new to read.
    void settle() {
        while (poller->pollOnce(false) > 0) {
        }
        ASSERT_EQ(poller->pollOnce(false), 0u);
    }

    std::string relayDb() const { return dir.sub("relay") + "/relay.db"; }
    std::string accountDb() { return core->context().account()->database().path(); }

    // Whether `name` arrives before a marker pushed after every round so far, and how often.
    int toldBeforeMarker(const std::string& name) {
        core->context().events().push("toastGeneral", "marker");
        client->skipped.clear();
        const auto marker = client->waitFor(
            [](const EventClient::Event& e) { return e.name == "toastGeneral" && e.payload == "marker"; });
        EXPECT_TRUE(marker.has_value());
        int told = 0;
        for (const auto& e : client->skipped) {
            told += e.name == name ? 1 : 0;
        }
        return told;
    }

    std::string me;
    std::vector<int64_t> delivered;
    std::unique_lock<std::mutex> coreRounds;
    std::unique_ptr<MailboxPoller> poller;
};

}  // namespace

TEST_F(MailboxRoundsTest, AnEnvelopeIsReadInTheNextRoundWhoeverPostedItAndOnlyOnce) {
    const std::string insert =
        "INSERT INTO envelopes (recipient, sender, kind, body, created_at) VALUES (?1, 'someone', ?2, x'01', "
        "0)";
    struct Case {
        const char* who;
        std::function<void()> post;
    };
    Database ownConnection(relayDb());
    const Case cases[] = {
        {"another process",
         [&] {
             ASSERT_TRUE(writeFromAnotherProcess(relayDb(), insert, {me, kKind}));
         }},
        {"another connection in this process",
         [&] { Statement(ownConnection, insert).bind(1, me).bind(2, kKind).run(); }},
        {"the poller's own connection",
         [&] { core->context().relay()->post("someone", me, kKind, std::vector<uint8_t>{1}); }},
    };
    for (const auto& c : cases) {
        delivered.clear();
        c.post();
        EXPECT_EQ(poller->pollOnce(false), 1u) << c.who;
        ASSERT_EQ(delivered.size(), 1u) << c.who;
        settle();
        EXPECT_EQ(delivered.size(), 1u) << c.who << ": delivered again";
        EXPECT_TRUE(core->context().relay()->fetch(me, 10).empty()) << c.who;
    }
}

// The caller's side gives up on an offer nobody answered: the offer may be written by another
// connection, and its minute may pass while nothing at all is written.
TEST_F(MailboxRoundsTest, AnUnansweredOfferEndsInTheRoundAfterItsMinuteWhateverWroteIt) {
    ASSERT_EQ(toldBeforeMarker("callHangup"), 0);
    const std::string insert =
        "INSERT INTO call_tracks (call_id, peer_id, caller_id, media_type, offered_at, state)"
        " VALUES (?1, 'peer', ?2, 'audio', ?3, 'offered')";
    const auto offer = [&](const std::string& callId, int64_t offeredAt) {
        Database other(accountDb());
        Statement(other, insert).bind(1, callId).bind(2, me).bind(3, offeredAt).run();
    };
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"an offer over a minute old written by another connection",
         [&] { offer("old-offer", clock->nowMs() - 65'001); }},
        {"an offer whose minute passes with nothing written",
         [&] {
             offer("new-offer", clock->nowMs());
             settle();
             ASSERT_EQ(toldBeforeMarker("callHangup"), 0) << "told before its time";
             clock->advanceMs(65'001);
         }},
    };
    for (const auto& c : cases) {
        c.act();
        poller->pollOnce(false);
        EXPECT_EQ(toldBeforeMarker("callHangup"), 1) << c.what;
        settle();
        EXPECT_EQ(toldBeforeMarker("callHangup"), 0) << c.what << ": told again";
    }
}

// Between rounds the poller's thread sleeps until the relay's or the account's directory is written;
// its beat here is far longer than any wait below, so each change is taken in because it woke it.
TEST_F(MailboxRoundsTest, ASleepingPollerWakesForAnEnvelopeFromAnotherProcessAndANewConfiguration) {
    auto& context = core->context();
    core->envelopes().add("test.woken", [](Context& c, Account&, const Envelope&) {
        c.events().push("toastGeneral", "woken");
    });
    MailboxPoller sleeper(context, core->envelopes(), context.account(), std::chrono::minutes(10));
    sleeper.start();
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool(const EventClient::Event&)> told;
    };
    const Case cases[] = {
        {"an envelope written by another process",
         [&] {
             ASSERT_TRUE(
                 writeFromAnotherProcess(relayDb(),
                                         "INSERT INTO envelopes (recipient, sender, kind, body, created_at)"
                                         " VALUES (?1, 'someone', 'test.woken', x'01', 0)",
                                         {me}));
         },
         [](const EventClient::Event& e) { return e.name == "toastGeneral" && e.payload == "woken"; }},
        {"a new configuration of the servers",
         [&] {
             std::ofstream(dir.sub("relay") + "/app_config.json") << R"({"linux_latest_version":"9.0.0"})";
         },
         [](const EventClient::Event& e) { return e.name == "refreshAppConfig"; }},
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_TRUE(client->waitFor(c.told).has_value()) << c.what;
    }
    sleeper.stop();
}
