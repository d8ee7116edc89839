// The relay's rules for people, on a relay of their own without any account or socket.
#include <gmock/gmock.h>

#include "relay/relay.h"
#include "social/friend_requests.h"
#include "social/user_records.h"
#include "system/reply.h"
#include "temp_dir.h"

using namespace corvane::core;
using corvane::core::testing::TempDir;
using json = nlohmann::json;

namespace {

// Each test gets a relay of its own in a temporary folder, with four published users; dave is
// published with an empty nickname.
class SocialRules : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [id, nick] :
             {std::pair{"alice", "Alice"}, {"bob", "Bob"}, {"carol", "Carol"}, {"dave", ""}}) {
            relay.publishUser({{"user_id", id}, {"nickname", nick}, {"avatar_url", ""}});
        }
    }
    // now goes up by one before each FriendRequests is built, so every step carries a later time
    // than the one before: the first call uses 1001, the next 1002.
    FriendRequests requests() { return FriendRequests(relay, ++now); }
    // Returns the MethodError's message, or an empty string when the step finishes; any other
    // exception goes on to the test.
    std::string refusal(const std::function<void()>& step) {
        try {
            step();
        } catch (const MethodError& e) {
            return e.what();
        }
        return "";
    }

    TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Relay relay{dir.sub("relay"), clock};
    int64_t now = 1000;
};

TEST_F(SocialRules, AddIsRefusedForOneselfStrangersFriendsAndBlocks) {
    auto r = requests();
    // The friendship and both blocks are set up before the refused sends, so each refusal below
    // meets an existing relationship.
    r.relationships().befriend("alice", "carol", now);
    r.relationships().block("dave", "alice");
    r.relationships().block("alice", "bob");
    const struct {
        const char* peer;
        const char* why;
    } cases[] = {{"alice", "You cannot add yourself"},
                 {"nobody", "User not found"},
                 {"carol", "Already friends"},
                 {"dave", "Friend request not allowed"},  // dave blocked alice
                 {"bob", "Friend request not allowed"}};  // alice blocked bob
    for (const auto& c : cases) {
        // Each attempt gets a fresh FriendRequests, and the peer is printed with any failure to
        // show which case broke.
        EXPECT_EQ(refusal([&] { requests().send("alice", c.peer, "hi"); }), c.why) << c.peer;
    }
    // None of the refused sends leaves a request behind.
    EXPECT_THAT(requests().listFor("alice"), ::testing::IsEmpty());
}

TEST_F(SocialRules, ASecondRequestRenewsTheMessageAndAnAnsweredOneStartsAgain) {
    EXPECT_FALSE(requests().send("alice", "bob", "one").renewed);
    // A send while alice's request to bob is still pending renews that request, so bob keeps one
    // entry carrying the latest message.
    EXPECT_TRUE(requests().send("alice", "bob", "two").renewed);
    auto list = requests().listFor("bob");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["message"], "two");
    requests().reject("bob", "alice");
    // Once bob has rejected, the next send is a new request, not a renewal.
    EXPECT_FALSE(requests().send("alice", "bob", "three").renewed);
    // now still holds the time of the send that just ran, because listFor advances it only
    // afterwards. So create_time is that send's time, not the time of the first request.
    const auto sentAt = now;
    list = requests().listFor("bob");
    EXPECT_EQ(list[0]["status"], "pending");
    EXPECT_EQ(list[0]["create_time"], sentAt);
}

TEST_F(SocialRules, AnswersNeedAPendingRequestFromThePeer) {
    requests().send("alice", "bob", "hi");
    // The sender cannot answer its own request, and nobody answers one that does not exist.
    EXPECT_FALSE(refusal([&] { requests().accept("alice", "bob"); }).empty());
    EXPECT_FALSE(refusal([&] { requests().reject("carol", "alice"); }).empty());
    EXPECT_FALSE(refusal([&] { requests().withdraw("bob", "alice"); }).empty());
    // Ignoring takes the request off bob's side only: alice's own list still shows it as pending.
    requests().ignore("bob", "alice");
    EXPECT_FALSE(requests().isPendingFor("alice", "bob"));
    EXPECT_FALSE(requests().hasUnseen("bob"));
    EXPECT_EQ(requests().listFor("alice")[0]["status"], "pending");
}

TEST_F(SocialRules, AcceptSettlesRequestsBothWays) {
    requests().send("alice", "bob", "a");
    requests().send("bob", "alice", "b");
    // With requests pending both ways, one accept makes the two friends and marks every request
    // between them accepted.
    requests().accept("bob", "alice");
    auto r = requests();
    EXPECT_EQ(r.relationships().status("alice", "bob"), Relationships::kFriend);
    for (const auto& req : r.listFor("alice")) {
        EXPECT_EQ(req["status"], "accepted");
    }
}

TEST_F(SocialRules, BlockingHidesAWaitingRequestFromTheBlocker) {
    requests().send("alice", "bob", "hi");
    // Once bob blocks alice, her waiting request drops out of bob's list and can no longer be
    // accepted.
    requests().relationships().block("bob", "alice");
    EXPECT_THAT(requests().listFor("bob"), ::testing::IsEmpty());
    EXPECT_FALSE(refusal([&] { requests().accept("bob", "alice"); }).empty());
}

TEST_F(SocialRules, FriendsPagesAreStableAndSearchRemarkNicknameAndId) {
    // Works on the relay's database directly, with times 1, 2 and 3 for the three friendships.
    Relationships rel(relay.database());
    rel.befriend("alice", "bob", 1);
    rel.befriend("alice", "carol", 2);
    rel.befriend("alice", "dave", 3);
    rel.setRemark("alice", "dave", "Uncle 100%");
    const auto ids = [](const json& list) {
        std::vector<std::string> out;
        for (const auto& u : list) {
            out.push_back(u["user_id"]);
        }
        return out;
    };
    using V = std::vector<std::string>;
    // Pages are an offset and a count: offset 0 with count 2 gives bob and carol, and offset 2
    // gives only dave.
    EXPECT_EQ(ids(rel.friendsPage("alice", 0, 2, "")), (V{"bob", "carol"}));
    EXPECT_EQ(ids(rel.friendsPage("alice", 2, 2, "")), (V{"dave"}));
    EXPECT_EQ(ids(rel.friendsPage("alice", 0, 10, "CAR")), (V{"carol"}));   // nickname, any case
    EXPECT_EQ(ids(rel.friendsPage("alice", 0, 10, "uncle")), (V{"dave"}));  // remark
    EXPECT_EQ(ids(rel.friendsPage("alice", 0, 10, "bo")), (V{"bob"}));      // id
    // '%' finds only dave, whose remark holds it, so it is matched as itself and not as a
    // wildcard.
    EXPECT_EQ(ids(rel.friendsPage("alice", 0, 10, "%")), (V{"dave"}));      // a plain character
    EXPECT_EQ(rel.friendsPage("alice", 2, 1, "")[0]["remark"], "Uncle 100%");
    rel.setRemark("alice", "dave", "");
    EXPECT_EQ(rel.remark("alice", "dave"), "");
}

TEST(UserRecords, DisplayNamePrefersRemarkThenNicknameThenShortId) {
    const struct {
        const char* id;
        const char* nickname;
        const char* remark;
        const char* shown;
    } cases[] = {{"u1", "Nick", "Pal", "Pal"},
                 {"u1", "Nick", "", "Nick"},
                 {"u1", "", "  ", "  "},
                 {"12345678901234567", "", "", "12345678901234567"},
                 {"123456789012345678901", "", "", "1234567...5678901"}};
    for (const auto& c : cases) {
        EXPECT_EQ(displayName(c.id, c.nickname, c.remark), c.shown) << c.id << "/" << c.nickname;
    }
}

TEST(UserRecords, MixedLengthCountsWideCharactersThree) {
    // Characters below U+0100 count one. Others count three for each UTF-16 unit, so an emoji,
    // which needs two units, counts six.
    EXPECT_EQ(mixedLength("abc"), 3u);
    EXPECT_EQ(mixedLength("\xc3\xa9"), 1u);                  // é is below U+0100
    EXPECT_EQ(mixedLength("\xe4\xbd\xa0\xe5\xa5\xbd"), 6u);  // two CJK characters
    EXPECT_EQ(mixedLength("\xf0\x9f\x98\x80"), 6u);          // an emoji is a surrogate pair
}

TEST(UserRecords, UserRecordKeepsOnlyValuesOfTheRightType) {
    // A field of the wrong type falls back to its default, "" or 0, and an unknown key is dropped.
    // The record always comes back with 11 fields.
    const auto user = userRecord({{"user_id", "u"}, {"nickname", 5}, {"create_time", "x"}, {"extra", 1}});
    EXPECT_EQ(user.size(), 11u);
    EXPECT_EQ(user["nickname"], "");
    EXPECT_EQ(user["create_time"], 0);
}

}  // namespace
