// A timed poll's close as the log holds it: who may say it passed, and the device that says so as
// soon as its clock passes it, though nothing else is written. Alice owns a group with Bob and
// Mallory in it and sends the poll; Mallory can write any relay row.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "group_fixture.h"
#include "store/database.h"

namespace corvane::core::testing {
namespace {

class PollTimes : public GroupFixture {
protected:
    static constexpr int64_t kMinute = 60'000;
    static constexpr int64_t kHour = 60 * kMinute;

    PollTimes() : GroupFixture({.bobReadsMallorysJoin = true}) {}
};

// Who may say a timed poll closed besides its creator: the owner or an admin, signed at or after the
// close time. A close Mallory, a plain member, signs, or one an admin dates before the close time,
// cuts no vote; Bob's, once an admin, cuts the late vote Mallory writes after it.
TEST_F(PollTimes, AClosePassedIsSaidOnlyByAnAdminAfterTheCloseTime) {
    struct Case {
        const char* what;
        bool bobAdmin;
        bool byBob;  // else by Mallory
        int64_t closeSignedAfterClose;
        int64_t total;
    };
    const std::vector<Case> cases = {
        {"an admin's close signed after the close time", true, true, 1000, 1},
        {"an admin's close signed before the close time", true, true, -1000, 2},
        {"a plain member's close signed after the close time", false, false, 1000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        addMallory();
        if (c.bobAdmin) {
            data(*alice, "chat.promoteToAdmin",
                 nlohmann::json{{"local_group_id", group}, {"target_user_id", bob->id}});
        }
        const int64_t closeAt = clock->nowMs() + kHour;
        const auto pollId = sendPoll("public", closeAt);
        ASSERT_FALSE(pollId.empty());
        clock->advanceMs(60'000);
        ASSERT_EQ(call(*bob, "poll.vote",
                       nlohmann::json{{"local_group_id", localIdOn(*bob)},
                                      {"sender_id", alice->id},
                                      {"poll_id", pollId},
                                      {"option_index", 0}})["code"],
                  0);
        {
            // Nobody's device looks after the close until the close and the late vote are written in.
            std::vector<std::unique_lock<std::mutex>> held;
            for (Party* p : {alice.get(), bob.get(), mallory.get()}) {
                held.push_back(p->core->holdMailbox());
            }
            clock->advanceMs(closeAt + kMinute - clock->nowMs());
            const nlohmann::json ref = {{"poll_sender_id", alice->id}, {"poll_id", pollId}};
            forgeEntry(c.byBob ? *bob : *mallory, "poll_close", ref, closeAt + c.closeSignedAfterClose);
            auto vote = ref;
            vote["option_index"] = 1;
            forgeEntry(*mallory, "vote", vote, closeAt - 1000);
        }
        clock->advanceMs(1);
        for (Party* p : {alice.get(), bob.get()}) {
            settleAll(*p);
            const auto detail =
                data(*p, "poll.getDetail", nlohmann::json{{"sender_id", alice->id}, {"poll_id", pollId}});
            EXPECT_EQ(detail["total_votes"], c.total) << p->id << " " << detail.dump();
        }
    }
}

// Alice's device signs the close of her timed poll once her clock passes it, though nothing is written
// to the relay or her database after it: her poller comes back at the close by itself.
TEST_F(PollTimes, ATimedPollsCloseIsSignedInAQuietLog) {
    const int64_t closeAt = clock->nowMs() + kHour;
    ASSERT_FALSE(sendPoll("public", closeAt).empty());
    settleAll(*alice);
    clock->advanceMs(kHour + 1000);
    const auto closed = alice->events->waitFor([](const EventClient::Event& e) {
        return e.name == "chatMessageNew" && e.payload.find("closed") != std::string::npos;
    });
    EXPECT_TRUE(closed.has_value()) << "the close was not signed";
    Statement st(relayDb(), "SELECT COUNT(*) FROM group_log WHERE kind = 'poll_close' AND sender_id = ?1");
    st.bind(1, alice->id);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.integer(0), 1);
}

}  // namespace
}  // namespace corvane::core::testing
