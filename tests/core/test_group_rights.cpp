// Who may take which step in a group, who is brought into it and how often a member may post are
// decided by the group's signed log and each account's own records, never by a relay row: Mallory,
// a member of Alice's group, can write any row there and sign any change as herself.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "group_fixture.h"
#include "groups/group_rules.h"
#include "store/database.h"
#include "system/reply.h"

namespace corvane::core::testing {
namespace {

class GroupRights : public GroupFixture {
protected:
    GroupRights() : GroupFixture(Options{.malloryFromTheStart = true}) {}

    void write(const std::string& sql) { relayDb().exec(sql); }
    static std::string quoted(const std::string& text) { return "'" + text + "'"; }

    // The step's refusal, or "" when it was taken.
    static std::string refusal(const nlohmann::json& reply) {
        return reply["code"] == 0 ? std::string() : reply.value("message", std::string("failed"));
    }
    nlohmann::json send(Party& p, const std::string& chat, const std::string& text) {
        const auto reply = call(
            p, "net.sendPlainTextChat",
            nlohmann::json{{"chat_id", chat}, {"chat_type", "G"}, {"text", text}, {"content_type", "text"}});
        clock->advanceMs(1);
        return reply;
    }
    std::string link(const char* type, int expirySeconds = 0) {
        return invitationOf(
            data(*alice, "chat.createInviteLink",
                 nlohmann::json{
                     {"local_group_id", group}, {"link_type", type}, {"expiry_seconds", expirySeconds}}));
    }
    // The texts of `p`'s local copy of the group `chat`, read without catching up.
    std::vector<std::string> localTexts(Party& p, const std::string& chat) {
        std::vector<std::string> out;
        for (const auto& m :
             data(p, "storage.getMessages", nlohmann::json{{"chat_id", chat}, {"limit", 100}})) {
            if (m["content_type"] == "text") {
                out.push_back(nlohmann::json::parse(m["content"].get<std::string>()).value("text", ""));
            }
        }
        return out;
    }
    std::string myStatus(Party& p, const std::string& chat) {
        return data(p, "storage.getGroupPageInfo", chat)["my_member_info"]["status"];
    }
};

// Each case writes the rows it names, then one step is taken through the account's own core; the
// step is taken or refused as the signed log decides, and Bob sees what it did.
TEST_F(GroupRights, NoRowAnyoneWritesDecidesWhoMayTakeAStep) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<nlohmann::json()> step;
        std::string refused;  // "" when the step is taken
        std::function<void()> bobSees;
    };
    std::string openLink;
    const auto removeMallory = [&] {
        return call(
            *alice, "storage.http.removeMember",
            nlohmann::json{
                {"local_group_id", group}, {"member_user_ids", {mallory->id}}, {"permanent_ban", true}});
    };
    const auto rename = [&](Party& p) {
        return call(p, "chat.updateGroupInfo",
                    nlohmann::json{{"local_group_id", localIdOn(p)}, {"group_name", "Renamed"}});
    };
    const auto malloryLeavesAfterAnOpenLink = [&] {
        openLink = link("open");
        data(*mallory, "chat.leaveGroup", localIdOn(*mallory));
    };
    const auto malloryIsIn = [&](bool in) { EXPECT_EQ(membersOn(*bob).count(mallory->id) == 1, in); };
    // Bob left and applies again by an approval link; the owner's own row is then rewritten.
    int64_t request = 0;
    const auto bobAppliesAndTheOwnersRow = [&](const std::string& sql) {
        return [&, sql] {
            data(*bob, "chat.leaveGroup", localIdOn(*bob));
            data(*bob, "chat.applyToJoinGroup", nlohmann::json{{"link_json", link("approval")}});
            Statement st(relayDb(), "SELECT id FROM group_join_requests WHERE requester_id = ?1");
            st.bind(1, bob->id);
            request = st.step() ? st.integer(0) : 0;
            write(sql + " WHERE user_id = " + quoted(alice->id));
        };
    };
    const auto settles = [&](const char* method) {
        return [&, method] {
            return call(*alice, method, nlohmann::json{{"local_group_id", group}, {"request_id", request}});
        };
    };
    const auto requestIs = [&](const char* status) {
        return [&, status] {
            Statement st(relayDb(), "SELECT status FROM group_join_requests WHERE id = ?1");
            st.bind(1, request);
            EXPECT_TRUE(st.step() && st.text(0) == status);
        };
    };
    const std::vector<Case> cases = {
        {"the owner's membership row deleted, and she approves Bob's application",
         bobAppliesAndTheOwnersRow("DELETE FROM group_members"), settles("chat.approveJoinRequest"), "",
         [&] {
             EXPECT_EQ(membersOn(*alice).count(bob->id), 1u);
             EXPECT_EQ(myStatus(*bob, localIdOn(*bob)), GroupRules::kJoined);
         }},
        {"the owner's row made a plain member's, and she approves Bob's application",
         bobAppliesAndTheOwnersRow("UPDATE group_members SET role = 'member'"),
         settles("chat.approveJoinRequest"), "", [&] { EXPECT_EQ(membersOn(*alice).count(bob->id), 1u); }},
        {"the owner's membership row deleted, and she rejects Bob's application",
         bobAppliesAndTheOwnersRow("DELETE FROM group_members"), settles("chat.rejectJoinRequest"), "",
         requestIs("rejected")},
        {"the owner's row made a plain member's, and she ignores Bob's application",
         bobAppliesAndTheOwnersRow("UPDATE group_members SET role = 'member'"),
         settles("chat.ignoreJoinRequest"), "", requestIs("ignored")},
        {"Mallory's membership row deleted, and she is banned",
         [&] { write("DELETE FROM group_members WHERE user_id = " + quoted(mallory->id)); }, removeMallory,
         "",
         [&] {
             malloryIsIn(false);
             EXPECT_NE(send(*mallory, localIdOn(*mallory), "still here")["code"], 0);
         }},
        {"the owner's row made a plain member's, and she sets slow mode",
         [&] { write("UPDATE group_members SET role = 'member' WHERE user_id = " + quoted(alice->id)); },
         [&] {
             return call(*alice, "chat.setGroupSlowMode",
                         nlohmann::json{{"local_group_id", group}, {"interval_seconds", 10}});
         },
         "", [&] { EXPECT_EQ(pageInfo(*bob)["group_info"]["slow_mode_interval"], 10); }},
        {"the group's row disbanded, and the owner renames it",
         [&] { write("UPDATE groups SET status = 'disbanded'"); }, [&] { return rename(*alice); }, "",
         [&] { EXPECT_EQ(pageInfo(*bob)["group_info"]["name"], "Renamed"); }},
        {"the owner's membership row deleted, and she makes a link",
         [&] { write("DELETE FROM group_members WHERE user_id = " + quoted(alice->id)); },
         [&] {
             return call(
                 *alice, "chat.createInviteLink",
                 nlohmann::json{{"local_group_id", group}, {"link_type", "open"}, {"expiry_seconds", 0}});
         },
         "", [] {}},
        {"Mallory's row made the owner's, and she renames it",
         [&] { write("UPDATE group_members SET role = 'owner' WHERE user_id = " + quoted(mallory->id)); },
         [&] { return rename(*mallory); }, "Only the group owner can do this",
         [&] { EXPECT_EQ(pageInfo(*bob)["group_info"]["name"], "Crew"); }},
        {"Mallory's row made an admin's, and she removes Bob",
         [&] { write("UPDATE group_members SET role = 'admin' WHERE user_id = " + quoted(mallory->id)); },
         [&] {
             return call(*mallory, "storage.http.removeMember",
                         nlohmann::json{{"local_group_id", localIdOn(*mallory)},
                                        {"member_user_ids", {bob->id}},
                                        {"permanent_ban", false}});
         },
         "Only the group owner or an admin can do this",
         [&] { EXPECT_EQ(membersOn(*bob).count(bob->id), 1u); }},
        {"Bob's row says he posted just now, under slow mode",
         [&] {
             data(*alice, "chat.setGroupSlowMode",
                  nlohmann::json{{"local_group_id", group}, {"interval_seconds", 10}});
             settleAll(*bob);
             clock->advanceMs(11'000);
             write("UPDATE group_members SET last_send_time = " + std::to_string(clock->nowMs()) +
                   " WHERE user_id = " + quoted(bob->id));
         },
         [&] { return send(*bob, localIdOn(*bob), "in time"); }, "",
         [&] {
             settleAll(*alice);
             const auto texts = localTexts(*alice, group);
             EXPECT_EQ(std::count(texts.begin(), texts.end(), "in time"), 1);
         }},
        {"the open link's row deleted, and Mallory joins by it again",
         [&] {
             malloryLeavesAfterAnOpenLink();
             write("DELETE FROM group_links");
         },
         [&] {
             return call(*mallory, "chat.applyToJoinGroup", nlohmann::json{{"link_json", openLink}});
         },
         "", [&] { malloryIsIn(true); }},
        {"the open link's row made an approval link's, and Mallory joins by it again",
         [&] {
             malloryLeavesAfterAnOpenLink();
             write("UPDATE group_links SET link_type = 'approval'");
         },
         [&] {
             return call(*mallory, "chat.applyToJoinGroup", nlohmann::json{{"link_json", openLink}});
         },
         "", [&] { malloryIsIn(true); }},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            reset();
        }
        first = false;
        c.arrange();
        EXPECT_EQ(refusal(c.step()), c.refused);
        settleAll();
        c.bobSees();
    }
}

// Bob blocked Mallory and holds a group he is outside of now: he left it, or applied to it again by
// an approval link. Only a change he signed, one by a friend he does not block, or an admin's
// approval of the application he did not withdraw brings him back in, on every road by which his
// device reads the group: a round of its mailbox poller, the round after a time it waited for, and
// the group list with the group entered.
TEST_F(GroupRights, AHeldGroupIsReadAgainOnlyAsAFriendOrHisOwnApplicationLetHimIn) {
    enum class Held { kLeft, kWithdrew, kApplied };
    struct Case {
        const char* name;
        Held held;
        std::function<void()> bringIn;
        bool in;
    };
    const auto mallorySigns = [&](const char* op) {
        return [this, op] { forgeChange(*mallory, op, {{"user", bob->id}}); };
    };
    const auto aliceInvites = [&] {
        data(*alice, "chat.inviteMember",
             nlohmann::json{{"local_group_id", group}, {"invitee_user_id", bob->id}});
    };
    const std::vector<Case> cases = {
        {"he left; Mallory invites him", Held::kLeft, mallorySigns("invite"), false},
        {"he left; Alice, his friend, invites him", Held::kLeft, aliceInvites, true},
        {"he withdrew his application; Mallory invites him", Held::kWithdrew, mallorySigns("invite"), false},
        {"he withdrew his application; Mallory, an admin, approves it", Held::kWithdrew,
         mallorySigns("approve"), false},
        {"his application waits; Mallory, an admin, approves it", Held::kApplied, mallorySigns("approve"),
         true},
        {"his application waits; Mallory invites him", Held::kApplied, mallorySigns("invite"), false},
    };
    struct Road {
        const char* name;
        std::function<void(const std::string& bobsGroup)> read;
    };
    const std::vector<Road> roads = {
        {"a poll round", [&](const std::string&) { settleAll(*bob); }},
        {"the round after the poll's close",
         [&](const std::string&) {
             clock->advanceMs(120'000);
             settleAll(*bob);
         }},
        {"the group list, then entering it",
         [&](const std::string& bobsGroup) {
             data(*bob, "http.getMyGroups");
             call(*bob, "chat.enterGroup", bobsGroup);
         }},
    };
    bool first = true;
    for (const auto& road : roads) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(road.name) + ": " + c.name);
            if (!first) {
                reset();
            }
            first = false;
            data(*bob, "storage.changeRelationshipStatus",
                 nlohmann::json{{"user_id", mallory->id}, {"status", 2}});
            sendPoll("public", clock->nowMs() + 60'000);
            const auto bobsGroup = localIdOn(*bob);
            data(*bob, "chat.leaveGroup", bobsGroup);
            if (c.held != Held::kLeft) {
                data(*alice, "chat.promoteToAdmin",
                     nlohmann::json{{"local_group_id", group}, {"target_user_id", mallory->id}});
                data(*bob, "chat.applyToJoinGroup", nlohmann::json{{"link_json", link("approval")}});
            }
            if (c.held == Held::kWithdrew) {
                data(*bob, "chat.deleteMyGroupApplication", nlohmann::json{{"local_group_id", bobsGroup}});
            }
            settleAll(*bob);
            settleAll(*mallory);
            c.bringIn();
            sendText(*alice, group, "after");
            road.read(bobsGroup);
            EXPECT_EQ(myStatus(*bob, bobsGroup) == GroupRules::kJoined, c.in);
            const auto texts = localTexts(*bob, bobsGroup);
            EXPECT_EQ(std::count(texts.begin(), texts.end(), "after") == 1, c.in);
        }
    }
}

// An application lets its applicant in once: Bob, who blocks Mallory, applies and Alice approves it;
// he leaves, and Mallory, an admin, signs an approval of him again. He stays out.
TEST_F(GroupRights, AnApplicationOnceApprovedLetsNobodyInAgain) {
    data(*bob, "storage.changeRelationshipStatus", nlohmann::json{{"user_id", mallory->id}, {"status", 2}});
    data(*alice, "chat.promoteToAdmin",
         nlohmann::json{{"local_group_id", group}, {"target_user_id", mallory->id}});
    const auto bobsGroup = localIdOn(*bob);
    data(*bob, "chat.leaveGroup", bobsGroup);
    data(*bob, "chat.applyToJoinGroup", nlohmann::json{{"link_json", link("approval")}});
    const auto pending =
        data(*alice, "chat.getPendingJoinRequests", nlohmann::json{{"local_group_id", group}});
    ASSERT_EQ(pending.size(), 1u);
    data(*alice, "chat.approveJoinRequest",
         nlohmann::json{{"local_group_id", group}, {"request_id", pending[0]["id"]}});
    sendText(*alice, group, "approved");
    settleAll(*bob);
    ASSERT_EQ(myStatus(*bob, bobsGroup), GroupRules::kJoined);
    data(*bob, "chat.leaveGroup", bobsGroup);
    settleAll(*mallory);
    forgeChange(*mallory, "approve", {{"user", bob->id}});
    sendText(*alice, group, "after");
    settleAll(*bob);
    data(*bob, "http.getMyGroups");
    EXPECT_NE(myStatus(*bob, bobsGroup), GroupRules::kJoined);
    const auto texts = localTexts(*bob, bobsGroup);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "after"), 0);
}

// Restored from his phrase alone, Bob holds none of his records: Alice's friendship is offered again
// and her group is not listed. Once he accepts her, the group she invited him into is listed at
// once, nothing new written in it, and after a restart too.
TEST_F(GroupRights, AGroupHeldBackIsListedOnceHisOwnRecordsLetHimIn) {
    restoreFromPhrase(*bob);
    EXPECT_EQ(data(*bob, "http.getMyGroups").size(), 0u);
    settleAll(*bob);
    EXPECT_EQ(data(*bob, "http.getMyGroups").size(), 0u);
    data(*bob, "http.acceptFriend", alice->id);
    const auto listed = data(*bob, "http.getMyGroups");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["server_group_id"], sgid);
    restart(*bob, {});
    EXPECT_EQ(data(*bob, "http.getMyGroups").size(), 1u);
    sendText(*alice, group, "after");
    settleAll(*bob);
    const auto texts = localTexts(*bob, localIdOn(*bob));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "after"), 1);
}

// Under a ten-second slow mode Mallory posts, leaves, comes back through the open link, starts an
// epoch and posts again, ten times within a second: the members take one message of hers, written
// straight into the log or sent through her own core.
TEST_F(GroupRights, SlowModeHoldsAMemberWhoLeavesAndComesBack) {
    data(*alice, "chat.setGroupSlowMode",
         nlohmann::json{{"local_group_id", group}, {"interval_seconds", 10}});
    const auto open = link("open");
    settleAll();
    const auto counted = [&](const char* prefix) {
        settleAll(*bob);
        const auto texts = localTexts(*bob, localIdOn(*bob));
        return std::count_if(texts.begin(), texts.end(),
                             [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
    };

    const auto linkId = nlohmann::json::parse(open)["link_id"].get<std::string>();
    ASSERT_EQ(send(*mallory, localIdOn(*mallory), "forged 0")["code"], 0);
    for (int i = 1; i < 10; ++i) {
        clock->advanceMs(100);
        forgeChange(*mallory, "leave", nlohmann::json::object());
        forgeChange(*mallory, "join_link", {{"link_id", linkId}});
        forgeRotation(*mallory, {alice.get(), bob.get(), mallory.get()});
        forgeText(*mallory, "forged " + std::to_string(i), clock->nowMs());
    }
    EXPECT_EQ(counted("forged"), 1);

    clock->advanceMs(11'000);
    settleAll(*mallory);
    ASSERT_EQ(send(*mallory, localIdOn(*mallory), "sent 0")["code"], 0);
    int taken = 1;
    for (int i = 1; i < 10; ++i) {
        clock->advanceMs(100);
        data(*mallory, "chat.leaveGroup", localIdOn(*mallory));
        data(*mallory, "chat.applyToJoinGroup", nlohmann::json{{"link_json", open}});
        taken += send(*mallory, localIdOn(*mallory), "sent " + std::to_string(i))["code"] == 0 ? 1 : 0;
    }
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(counted("sent"), 1);
}

// Once an admin's device signed that a link expired, the link is gone from the group: a device whose
// clock still runs a minute before the expiry (an honest skew) takes no application by it, though the
// time it would sign could not be refused by the link's own expiry.
TEST_F(GroupRights, ALinkTheLogHoldsExpiredTakesNoApplicationOnASlowClock) {
    const auto approval = link("approval", 86400);
    const auto expiry =
        data(*mallory, "chat.getInviteLinkInfo", nlohmann::json{{"link_json", approval}})["expire_time"]
            .get<int64_t>();
    data(*mallory, "chat.leaveGroup", localIdOn(*mallory));
    settleAll(*alice);  // her reading meets the link and waits for its expiry
    clock->setMs(expiry + 1000);
    settleAll(*alice);
    ASSERT_EQ(logOf(*alice).head(sgid).time, expiry + 1000) << "the expiry was signed";

    clock->setMs(expiry - 60'000);
    settleAll(*mallory);
    for (const char* method : {"chat.getInviteLinkInfo", "chat.applyToJoinGroup"}) {
        const auto reply = call(*mallory, method, nlohmann::json{{"link_json", approval}});
        EXPECT_EQ(refusal(reply), "This invite link is invalid or has expired") << method;
    }
    EXPECT_EQ(pageInfo(*alice)["pending_request_count"], 0);
}

}  // namespace
}  // namespace corvane::core::testing
