// What wakes the relay poll and what may not. Each poller here has a beat far longer than any wait
// below, so whatever it takes in, it took in because a write woke it: a commit that could not yet be
// read when its write was noticed, and every kind of change another account makes. And a writer that
// never stops, with thousands of membership rows pointing at this account, gets no more rounds than
// the spacing gives and no group of this account's own.
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core_fixture.h"
#include "group_fixture.h"
#include "groups/group_schema.h"
#include "groups/group_store.h"
#include "messaging_fixture.h"
#include "relay/change_watch.h"
#include "relay/mailbox_poller.h"
#include "relay/relay.h"
#include "store/database.h"
#include "system/account.h"

using namespace corvane::core;
using corvane::core::testing::CoreFixture;
using corvane::core::testing::EventClient;
using corvane::core::testing::invitationOf;
using corvane::core::testing::MessagingFixture;

namespace {

constexpr auto kLongBeat = std::chrono::minutes(10);

class RelayWakeTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        registerAccount("Alice");
        me = call("getCurrentUser")["data"]["user_id"];
        coreRounds = core->holdMailbox();
        auto& context = core->context();
        core->envelopes().add("test.woken", [](Context& c, Account&, const Envelope&) {
            c.events().push("toastGeneral", "woken");
        });
        sleeper = std::make_unique<MailboxPoller>(context, core->envelopes(), context.account(), kLongBeat);
    }
    void TearDown() override {
        sleeper.reset();
        coreRounds = {};
        core.reset();
    }
    std::string relayDb() const { return dir.sub("relay") + "/relay.db"; }
    void post(Database& db) {
        Statement(db,
                  "INSERT INTO envelopes (recipient, sender, kind, body, created_at)"
                  " VALUES (?1, 'someone', 'test.woken', x'01', 0)")
            .bind(1, me)
            .run();
    }
    int64_t inMailbox(Database& db) {
        Statement st(db, "SELECT count(*) FROM envelopes WHERE recipient = ?1");
        st.bind(1, me);
        return st.step() ? st.integer(0) : 0;
    }
    bool toldWoken() {
        return client
            ->waitFor(
                [](const EventClient::Event& e) { return e.name == "toastGeneral" && e.payload == "woken"; })
            .has_value();
    }

    std::string me;
    std::unique_lock<std::mutex> coreRounds;
    std::unique_ptr<MailboxPoller> sleeper;
};

}  // namespace

// A commit's write is noticed (its log grows) before the commit can be read (once its log is
// synced), and its writer holds the relay's write lock all that while: the round that write woke
// reads too early, and nothing else is written afterwards. However many looks the sync takes (a
// loaded disk), the commit is read once it can be.
TEST_F(RelayWakeTest, ACommitReadableOnlyAfterTheRoundItsWriteWokeIsReadWithoutAnotherWrite) {
    struct Case {
        const char* what;
        int roundsUnreadable;  // rounds that end, the first the one its write woke, before it can be read
    };
    const Case cases[] = {
        {"readable right after the round its write woke", 1},
        {"synced only after many looks", 20},
    };
    Database other(relayDb());
    std::atomic<int> unreadableFor{0};
    sleeper->setRoundEndHook([&](ChangeWatch& watch) {
        if (unreadableFor.load() > 0 && --unreadableFor == 0) {
            other.exec("COMMIT");
            watch.drain();  // its write is the one noticed before the round
        }
    });
    sleeper->start();
    while (sleeper->rounds() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case's envelope has left the mailbox: the poller's own write of that is not kept
        // waiting for the lock taken next.
        while (inMailbox(other) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The writer's lock is taken with its first write; the file written stands for its log growing.
        other.exec("BEGIN IMMEDIATE");
        post(other);
        unreadableFor = c.roundsUnreadable;
        std::ofstream(dir.sub("relay") + "/top_news.json") << "[]";
        EXPECT_TRUE(toldWoken());
        EXPECT_EQ(unreadableFor.load(), 0) << "the looks stopped before the commit could be read";
        if (unreadableFor.exchange(0) > 0) {
            other.exec("ROLLBACK");
        }
    }
    sleeper->stop();
}

// A writer that never stops, committing every 2 ms, one that pauses a little over a spacing between
// commits, and one that holds its write lock through each pause, so that each round finds a commit in
// flight and each write is followed by a look after a spacing of quiet: past a short burst, the
// rounds either wakes come a spacing apart.
TEST_F(RelayWakeTest, AWriterThatNeverStopsGetsNoMoreRoundsThanTheSpacing) {
    struct Writer {
        const char* name;
        std::chrono::milliseconds gap;
        int writes;
        bool holdsLock;
    };
    const Writer writers[] = {
        {"every 2 ms", std::chrono::milliseconds(2), 500, false},
        {"a spacing and a third apart", MailboxPoller::kLongestSpacing * 4 / 3, 24, false},
        {"a spacing and a third apart, the lock held between", MailboxPoller::kLongestSpacing * 4 / 3, 24,
         true},
    };
    Database other(relayDb());
    other.exec("CREATE TABLE noise (n INTEGER)");
    sleeper->start();
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        // The window counted spans every round counted: from before the first write to after the
        // count is read, so a round that falls between the last write and the count is inside it too.
        const uint64_t before = sleeper->rounds();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < writer.writes; ++i) {
            if (writer.holdsLock) {
                other.exec("BEGIN IMMEDIATE");
            }
            Statement(other, "INSERT INTO noise (n) VALUES (?1)").bind(1, int64_t{i}).run();
            std::this_thread::sleep_for(writer.gap);
            if (writer.holdsLock) {
                other.exec("COMMIT");
            }
        }
        const uint64_t rounds = sleeper->rounds() - before;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // A rate, not a time: a slow machine makes fewer rounds, never more. The first writer may
        // find a full burst; the second one what the first left, refilled since.
        const auto allowed =
            static_cast<uint64_t>(elapsed / MailboxPoller::kLongestSpacing) + MailboxPoller::kWokenBurst + 2;
        EXPECT_LE(rounds, allowed) << "rounds in "
                                   << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                                   << " ms of writes";
        EXPECT_GT(rounds, 0u);
    }
    sleeper->stop();
}

// Membership rows anyone may write, pointing at this account, by the thousand: a round walks none
// of them and makes no group of them.
TEST_F(RelayWakeTest, MembershipRowsNoSignedLogHoldsMakeNoGroupAndNoWork) {
    Database other(relayDb());
    ensureGroupRelaySchema(other);
    {
        Transaction tx(other);
        Statement st(other,
                     "INSERT INTO group_members (server_group_id, user_id, role, status, join_seq, join_time,"
                     " history_from) VALUES (?1, ?2, 'member', 'joined', 1, 0, 0)");
        for (int i = 0; i < 5000; ++i) {
            st.bind(1, "fake" + std::to_string(i)).bind(2, me).run();
            st.reset();
        }
        tx.commit();
    }
    sleeper->pollOnce(false);
    EXPECT_TRUE(GroupStore(core->context().account()->database()).all().empty())
        << "a membership row no signed log holds made a group";
    EXPECT_EQ(call("http.getMyGroups")["data"], nlohmann::json::array());
    EXPECT_TRUE(GroupStore(core->context().account()->database()).all().empty())
        << "listing the groups made one of such a row";
}

namespace {

// Alice's mailbox is read only by a poller with a ten-minute beat; Bob and Carol are read as usual.
class ChangesWakeTest : public MessagingFixture {
protected:
    void SetUp() override {
        MessagingFixture::SetUp();
        start(carol, "Carol");
        befriend(alice, bob);
        aliceRounds = alice.core->holdMailbox();
        auto& context = alice.core->context();
        sleeper =
            std::make_unique<MailboxPoller>(context, alice.core->envelopes(), context.account(), kLongBeat);
        sleeper->start();
    }
    void TearDown() override {
        sleeper.reset();
        aliceRounds = {};
    }
    // The next event `name` of Alice whose payload holds `part`.
    bool aliceTold(const std::string& name, const std::string& part = "") {
        return alice.client
            ->waitFor([&](const EventClient::Event& e) {
                return e.name == name && e.payload.find(part) != std::string::npos;
            })
            .has_value();
    }

    Peer carol;
    std::unique_lock<std::mutex> aliceRounds;
    std::unique_ptr<MailboxPoller> sleeper;
};

}  // namespace

TEST_F(ChangesWakeTest, EachKindOfChangeByAnotherAccountWakesTheSleepingPoll) {
    const auto created = call(
        bob, "storage.http.createGroup",
        {{"group_name", "Wake"}, {"group_avatar", ""}, {"description", ""}, {"invited_members", {alice.id}}});
    ASSERT_EQ(created["code"], 0) << created.dump();
    const std::string bobs = created["data"]["local_group_id"];
    ASSERT_TRUE(aliceTold("groupInviteReceived", "Wake")) << "an invitation";
    const auto mine = call(alice, "http.getMyGroups", "")["data"];
    ASSERT_EQ(mine.size(), 1u);
    const std::string group = mine[0]["local_group_id"];

    ASSERT_EQ(
        call(bob, "chat.promoteToAdmin", {{"local_group_id", bobs}, {"target_user_id", alice.id}})["code"],
        0);
    EXPECT_TRUE(aliceTold("groupLoadFromDB", group)) << "a role";

    ASSERT_EQ(
        call(bob, "chat.setGroupSlowMode", {{"local_group_id", bobs}, {"interval_seconds", 10}})["code"], 0);
    EXPECT_TRUE(aliceTold("groupLoadFromDB", group)) << "a setting";

    ASSERT_EQ(call(bob, "net.sendPollChat",
                   {{"local_group_id", bobs},
                    {"title", "Lunch?"},
                    {"description", ""},
                    {"options", {"yes", "no"}},
                    {"mode", "public"},
                    {"multi_select", 0},
                    {"close_time", 0}})["code"],
              0);
    const auto poll = waitMessage(alice, [](const nlohmann::json& m) { return m["content_type"] == "poll"; });
    ASSERT_FALSE(poll.is_null()) << "a poll";
    const std::string pollId = poll["client_message_id"];
    ASSERT_EQ(call(bob, "poll.vote",
                   {{"local_group_id", bobs},
                    {"sender_id", bob.id},
                    {"poll_id", pollId},
                    {"option_index", 1}})["code"],
              0);
    EXPECT_TRUE(aliceTold("chatMessageNew", pollId)) << "a vote";

    const auto link = call(alice, "chat.createInviteLink",
                           {{"local_group_id", group}, {"link_type", "approval"}, {"expiry_seconds", 0}});
    ASSERT_EQ(link["code"], 0) << link.dump();
    const auto json = invitationOf(link["data"]);
    ASSERT_EQ(call(carol, "chat.applyToJoinGroup", {{"link_json", json}})["code"], 0);
    EXPECT_TRUE(aliceTold("groupJoinRequest", carol.id)) << "a join request";

    ASSERT_EQ(call(alice, "http.addFriend", {{"chat_id", carol.id}, {"message", "hi"}})["code"], 0);
    waitEvent(carol, "friendRequest");
    ASSERT_EQ(call(carol, "http.acceptFriend", alice.id)["code"], 0);
    EXPECT_TRUE(aliceTold("friendRequestAccept")) << "an acceptance";
}
