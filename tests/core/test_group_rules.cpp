// The relay's group and poll rules on their own: no account, no client, only the relay database.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "groups/group_rules.h"
#include "polls/poll_rules.h"
#include "relay/relay.h"
#include "relay/relay_limits.h"
#include "social/relationships.h"
#include "system/reply.h"
#include "temp_dir.h"

namespace corvane::core::testing {
namespace {

// A relay with no client in front of it, holding one group "Team" whose users each stand for a
// role: owner, admin, plain member, one who left, one who was banned, and a stranger who never
// joined. "target" is a plain member that steps act on, and "friend" is outside the group but
// befriended by every role user.
class BareRelay : public ::testing::Test {
protected:
    void SetUp() override {
        // The relay keeps its database under the temporary directory and reads time from the
        // shared manual clock, so a test can move time forward.
        relay = std::make_unique<Relay>(dir.sub("relay"), clock);
        for (const char* u : {"owner", "admin", "member", "left", "banned", "stranger", "target", "friend"}) {
            relay->publishUser({{"user_id", u}, {"nickname", u}});
        }
        Relationships rel(relay->database());
        // Every role user is made a friend of "friend", so inviting "friend" tests the role alone.
        // The owner is made a friend of each role user and of "target" before the group is created
        // from them.
        for (const char* a : {"owner", "admin", "member", "left", "banned", "stranger"}) {
            rel.befriend(a, "friend", 1);
            rel.befriend("owner", a, 1);
        }
        rel.befriend("owner", "target", 1);
        auto r = rules();
        // The id the relay gives the new group is what every later call names it by.
        sgid = r.create("owner", "Team", "", "", {"admin", "member", "left", "banned", "target"});
        // Order matters: "admin" is promoted, "left" leaves and "banned" is removed with the ban
        // flag. Of the six roles, only owner, admin and member end up joined.
        r.setAdmin("owner", sgid, "admin", true);
        r.leave("left", sgid);
        r.removeMembers("owner", sgid, {"banned"}, true);
    }

    // Takes the clock's time once, when built. After the clock moves, a test needs a fresh rules
    // object to see the new time.
    GroupRules rules() { return GroupRules(*relay, clock->nowMs()); }

    // The refusal's message, or "" when the step was allowed.
    template <typename F>
    static std::string outcome(F&& step) {
        // Only MethodError counts as a refusal. Any other exception escapes and fails the test.
        try {
            step();
            return "";
        } catch (const MethodError& e) {
            return e.what();
        }
    }

    TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<Relay> relay;
    std::string sgid;
};

TEST_F(BareRelay, EveryRoleMayDoExactlyItsOwnSteps) {
    using Step = std::function<void(GroupRules&, const std::string& me, const std::string& g)>;
    struct Case {
        const char* name;
        Step step;
        // Roles for which the step must succeed; every other role must be refused.
        std::set<std::string> allowed;
    };
    const std::set<std::string> owner = {"owner"};
    const std::set<std::string> admins = {"owner", "admin"};
    const std::set<std::string> joined = {"owner", "admin", "member"};
    const std::vector<Case> cases = {
        {"rename",
         [](auto& r, auto& me, auto& g) {
             // Only the name is given; the other two fields are nullopt.
             r.updateInfo(me, g, GroupRules::InfoChange{"New", std::nullopt, std::nullopt});
         },
         owner},
        {"slow mode", [](auto& r, auto& me, auto& g) { r.setSlowMode(me, g, 30); }, owner},
        {"promote", [](auto& r, auto& me, auto& g) { r.setAdmin(me, g, "target", true); }, owner},
        {"unban", [](auto& r, auto& me, auto& g) { r.unban(me, g, {"banned"}); }, {"owner"}},
        {"remove an admin", [](auto& r, auto& me, auto& g) { r.removeMembers(me, g, {"admin"}, false); },
         owner},
        {"disband", [](auto& r, auto& me, auto& g) { r.dismiss(me, g); }, admins},
        {"remove a member", [](auto& r, auto& me, auto& g) { r.removeMembers(me, g, {"target"}, false); },
         admins},
        {"ban a member", [](auto& r, auto& me, auto& g) { r.removeMembers(me, g, {"target"}, true); },
         admins},
        {"create a link", [](auto& r, auto& me, auto& g) { r.createLink(me, g, "open", 0); }, admins},
        {"list join requests", [](auto& r, auto& me, auto& g) { r.pendingRequests(me, g); }, admins},
        {"invite a friend", [](auto& r, auto& me, auto& g) { r.invite(me, g, "friend"); }, joined},
        {"send",
         [](auto& r, auto& me, auto& g) {
             // A role with no member record is checked with a default-constructed Member.
             r.checkSend(r.member(g, me).value_or(GroupRules::Member{}), r.group(g), true);
         },
         joined},
        {"leave", [](auto& r, auto& me, auto& g) { r.leave(me, g); }, {"admin", "member"}},
    };
    for (const auto& c : cases) {
        // Each role is tried on each step: six roles and thirteen steps give 78 fresh groups.
        for (const std::string role : {"owner", "admin", "member", "left", "banned", "stranger"}) {
            // Each step on a fresh copy of the same group.
            TearDown();
            relay.reset();
            std::filesystem::remove_all(dir.sub("relay"));
            SetUp();
            auto r = rules();
            const auto why = outcome([&] { c.step(r, role, sgid); });
            // The refusal text is printed on failure, so a wrong answer shows which rule fired.
            EXPECT_EQ(why.empty(), c.allowed.count(role) == 1) << c.name << " by " << role << ": " << why;
        }
    }
}

TEST_F(BareRelay, RefusalsNameTheRuleAndChangeNothing) {
    auto r = rules();
    EXPECT_EQ(outcome([&] { r.removeMembers("owner", sgid, {"owner"}, false); }),
              "You cannot do this to yourself");
    EXPECT_EQ(outcome([&] { r.removeMembers("admin", sgid, {"owner"}, false); }),
              "The group owner cannot be removed");
    EXPECT_EQ(outcome([&] { r.leave("owner", sgid); }), "The group owner cannot leave the group");
    EXPECT_EQ(outcome([&] { r.invite("owner", sgid, "banned"); }), "This user is banned from the group");
    EXPECT_EQ(outcome([&] { r.group("nope"); }), "Group not found");
    // An interval of 7 seconds is refused, while 10 and 30 are accepted in the other tests.
    EXPECT_EQ(outcome([&] { r.setSlowMode("owner", sgid, 7); }), "This slow mode interval is not offered");
    // An expiry of 3600 seconds is refused, while 0 and 604800 are accepted.
    EXPECT_EQ(outcome([&] { r.createLink("owner", sgid, "open", 3600); }), "This expiry is not offered");
    // A picture's address over what the relay keeps, when a group is made as when it is changed.
    const std::string longAvatar(relay_limits::kAvatarAddress + 1, 'a');
    EXPECT_EQ(outcome([&] { r.create("owner", "Other", "", longAvatar, {}); }),
              "The avatar address is too long");
    EXPECT_EQ(outcome([&] {
                  r.updateInfo("owner", sgid, GroupRules::InfoChange{std::nullopt, std::nullopt, longAvatar});
              }),
              "The avatar address is too long");
    // A batch with one forbidden target changes nothing at all.
    EXPECT_FALSE(outcome([&] { r.removeMembers("owner", sgid, {"target", "stranger"}, false); }).empty());
    EXPECT_TRUE(r.member(sgid, "target")->joined());
    EXPECT_EQ(outcome([&] {
                  // A name of spaces alone counts as empty, and the stored name stays "Team".
                  r.updateInfo("owner", sgid, GroupRules::InfoChange{"   ", std::nullopt, std::nullopt});
              }),
              "The group name is empty");
    EXPECT_EQ(r.group(sgid).name, "Team");
}

TEST_F(BareRelay, SlowModeHoldsPlainMembersByTheRelaysClockOnly) {
    rules().setSlowMode("owner", sgid, 10);
    // A send passes checkSend and then records its time with noteSent. A refused send throws
    // before noteSent, so the wait runs from the last send that was allowed.
    auto send = [&](const std::string& who) {
        return outcome([&] {
            auto r = rules();
            r.checkSend(*r.member(sgid, who), r.group(sgid), true);
            r.noteSent(sgid, who);
        });
    };
    EXPECT_EQ(send("member"), "");
    // The member's second send at the same instant has the full 10 seconds left.
    EXPECT_EQ(send("member"), "Slow mode is on: wait 10 seconds");
    // Admins are not held by slow mode.
    EXPECT_EQ(send("admin"), "");
    EXPECT_EQ(send("admin"), "");
    clock->advanceMs(9'001);
    // 10000 − 9001 = 999 ms remain, and the message says 1 second, so the remainder is rounded up.
    EXPECT_EQ(send("member"), "Slow mode is on: wait 1 seconds");
    clock->advanceMs(1'000);
    // At 10001 ms after the member's first send, the wait is over.
    EXPECT_EQ(send("member"), "");
}

class Links : public BareRelay {
protected:
    // Builds the invitation text a user would paste. shownType replaces only the link_type shown
    // in it, and group_name is arbitrary.
    std::string jsonOf(const GroupRules::Link& l, const std::string& shownType = "") {
        return nlohmann::json{{"link_id", l.linkId},
                              {"server_group_id", l.serverGroupId},
                              {"link_type", shownType.empty() ? l.linkType : shownType},
                              {"group_name", "whatever"}}
            .dump();
    }
};

TEST_F(Links, TheRelaysRecordDecidesWhetherALinkLives) {
    const auto dead = "This invite link is invalid or has expired";
    // 604800 seconds is one week.
    auto week = rules().createLink("admin", sgid, "open", 604800);
    EXPECT_EQ(rules().liveLink(jsonOf(week)).linkType, "open");
    clock->advanceMs(604800LL * 1000 - 1);
    // One millisecond before the week ends the link still lives. At exactly one week it is dead.
    EXPECT_EQ(outcome([&] { rules().liveLink(jsonOf(week)); }), "");
    clock->advanceMs(1);
    EXPECT_EQ(outcome([&] { rules().liveLink(jsonOf(week)); }), dead);

    // A never-expiring link dies with its creator's admin role.
    auto forever = rules().createLink("admin", sgid, "approval", 0);
    // Ten years pass, and a link with expiry 0 still lives.
    clock->advanceMs(1000LL * 86400 * 3650);
    EXPECT_EQ(outcome([&] { rules().liveLink(jsonOf(forever)); }), "");
    // Demoting the creator kills the link.
    rules().setAdmin("owner", sgid, "admin", false);
    EXPECT_EQ(outcome([&] { rules().liveLink(jsonOf(forever)); }), dead);

    // The JSON's type is display only: an approval link stays one.
    auto approval = rules().createLink("owner", sgid, "approval", 0);
    // The approval link is shown as "open", yet applying only files a request.
    const auto applied = rules().apply("stranger", jsonOf(approval, "open"));
    EXPECT_FALSE(applied.joined);
    EXPECT_FALSE(rules().member(sgid, "stranger"));

    // Another group's id with this link id, a tampered id, no ids, or too much text.
    auto tampered = nlohmann::json::parse(jsonOf(approval));
    // The link id is real but the group id is not, so the pair is dead.
    tampered["server_group_id"] = "other";
    EXPECT_EQ(outcome([&] { rules().liveLink(tampered.dump()); }), dead);
    // Text with no group id, or JSON that is not an object, is not an invitation at all.
    EXPECT_EQ(outcome([&] { rules().liveLink(R"({"link_id":"x"})"); }), "This is not a group invitation");
    EXPECT_EQ(outcome([&] { rules().liveLink("[]"); }), "This is not a group invitation");
    auto big = nlohmann::json::parse(jsonOf(approval));
    // 5 KiB of display text alone makes the invitation too long.
    big["group_name"] = std::string(5 * 1024, 'x');
    EXPECT_EQ(outcome([&] { rules().liveLink(big.dump()); }), "This invitation is too long");

    // Disbanding the group kills its links.
    rules().dismiss("owner", sgid);
    EXPECT_EQ(outcome([&] { rules().liveLink(jsonOf(approval)); }), dead);
}

TEST_F(Links, BannedUsersNeverJoinAndRequestsSettleOnce) {
    auto open = rules().createLink("owner", sgid, "open", 0);
    // A banned user is refused even through an open link, while "stranger" joins at once.
    EXPECT_EQ(outcome([&] { rules().apply("banned", jsonOf(open)); }), "You are banned from this group");
    EXPECT_TRUE(rules().apply("stranger", jsonOf(open)).joined);

    auto approval = rules().createLink("owner", sgid, "approval", 0);
    const auto first = rules().apply("friend", jsonOf(approval));
    // Applying twice returns the same request id, and only one request is pending.
    const auto again = rules().apply("friend", jsonOf(approval));
    EXPECT_EQ(first.requestId, again.requestId) << "one pending request per requester";
    EXPECT_EQ(rules().pendingCount(sgid), 1);
    // A plain member may neither approve nor ignore a request.
    EXPECT_EQ(outcome([&] { rules().approve("member", sgid, first.requestId); }),
              "Only the group owner or an admin can do this");
    EXPECT_EQ(outcome([&] { rules().ignore("member", first.requestId); }),
              "Only the group owner or an admin can do this");
    rules().approve("admin", sgid, first.requestId);
    EXPECT_TRUE(rules().member(sgid, "friend")->joined());
    // An approved request is no longer pending, so rejecting it finds nothing.
    EXPECT_EQ(outcome([&] { rules().reject("owner", sgid, first.requestId); }), "Join request not found");

    // A request whose requester is banned meanwhile cannot be approved.
    rules().leave("friend", sgid);
    const auto later = rules().apply("friend", jsonOf(approval));
    rules().removeMembers("owner", sgid, {"friend"}, true);
    EXPECT_EQ(outcome([&] { rules().approve("owner", sgid, later.requestId); }), "Join request not found");
    EXPECT_FALSE(rules().member(sgid, "friend")->joined());
}

class Polls : public BareRelay {
protected:
    // A public, single-choice poll body; a close_time of 0 is accepted by checked.
    nlohmann::json body(std::vector<std::string> options, int64_t closeTime = 0) {
        return {{"title", "Lunch?"},
                {"options", options},
                {"mode", "public"},
                {"multi_select", 0},
                {"close_time", closeTime}};
    }
    PollRules::Poll make(bool multi, const std::string& mode = "public") {
        PollRules polls(*relay, clock->nowMs());
        auto b = body({"a", "b", "c"});
        b["multi_select"] = multi ? 1 : 0;
        b["mode"] = mode;
        // checked validates the body and returns the Poll. Sender, id and group are filled in
        // afterwards, before create.
        auto p = polls.checked(b);
        p.senderId = "owner";
        // Ids run p1, p2, and so on within one test, so polls never collide.
        p.pollId = "p" + std::to_string(++made);
        p.serverGroupId = sgid;
        polls.create(p);
        return p;
    }
    int made = 0;
};

TEST_F(Polls, ATitleTwoToThirtyTwoDistinctOptionsAndAFutureCloseTime) {
    PollRules polls(*relay, clock->nowMs());
    std::vector<std::string> many;
    for (int i = 0; i < 33; ++i) {
        many.push_back("option " + std::to_string(i));
    }
    // One option fails, and 2 or 32 options pass, but 33 fail. "a" and "a " are refused as
    // duplicates, as is an empty option. A close time in the past fails; one a minute ahead
    // passes.
    const std::vector<std::pair<nlohmann::json, bool>> cases = {
        {body({"only"}), false},
        {body({"a", "b"}), true},
        {body(std::vector<std::string>(many.begin(), many.begin() + 32)), true},
        {body(many), false},
        {body({"a", "a "}), false},
        {body({"a", ""}), false},
        {body({"a", "b"}, clock->nowMs() - 1), false},
        {body({"a", "b"}, clock->nowMs() + 60'000), true},
    };
    for (const auto& [b, ok] : cases) {
        const nlohmann::json& poll = b;
        EXPECT_EQ(outcome([&] { polls.checked(poll); }).empty(), ok) << poll.dump();
    }
    auto untitled = body({"a", "b"});
    // A title of spaces counts as missing.
    untitled["title"] = " ";
    EXPECT_EQ(outcome([&] { polls.checked(untitled); }), "A poll needs a title");
}

TEST_F(Polls, TheRelayCountsSingleAndMultipleChoiceAndStopsWhenClosed) {
    PollRules polls(*relay, clock->nowMs());
    const auto single = make(false);
    // With single choice, one vote per voter; the second is refused.
    polls.vote(single, "member", 1);
    EXPECT_EQ(outcome([&] { polls.vote(single, "member", 2); }), "You have already voted");
    polls.vote(single, "admin", 1);
    auto c = polls.content(single, "member");
    // Counts are keyed by option index as text, and only voted options appear.
    EXPECT_EQ(c["vote_counts"], (nlohmann::json{{"1", 2}}));
    EXPECT_EQ(c["total_votes"], 2);
    EXPECT_EQ(c["my_votes"], nlohmann::json::array({1}));

    const auto multi = make(true);
    // One voter picks options 0 and 2. A repeat of 2 is refused, and 3 lies past the three
    // options. total_votes counts votes, not voters, so it is 2.
    polls.vote(multi, "member", 0);
    polls.vote(multi, "member", 2);
    EXPECT_EQ(outcome([&] { polls.vote(multi, "member", 2); }), "You already chose this option");
    EXPECT_EQ(outcome([&] { polls.vote(multi, "member", 3); }), "No such option");
    EXPECT_EQ(polls.content(multi, "member")["total_votes"], 2);

    // Only the poll's sender may close it; a closed poll takes no votes and reports status
    // "closed".
    EXPECT_EQ(outcome([&] { polls.close(multi, "member"); }), "Only the poll's creator can close it");
    polls.close(multi, "owner");
    EXPECT_EQ(outcome([&] { polls.vote(multi, "admin", 0); }), "This poll is closed");
    EXPECT_EQ(polls.content(multi, "admin")["status"], "closed");
}

TEST_F(Polls, AnExpiredPollTakesNoVotes) {
    PollRules polls(*relay, clock->nowMs());
    auto b = body({"a", "b"}, clock->nowMs() + 1000);
    auto p = polls.checked(b);
    p.senderId = "owner";
    p.pollId = "timed";
    p.serverGroupId = sgid;
    polls.create(p);
    // The close time is reached exactly, and that already counts as closed. A new PollRules is
    // built to see the new time.
    clock->advanceMs(1000);
    PollRules later(*relay, clock->nowMs());
    EXPECT_EQ(outcome([&] { later.vote(p, "member", 0); }), "This poll is closed");
    EXPECT_EQ(later.content(p, "")["status"], "closed");
}

}  // namespace
}  // namespace corvane::core::testing
