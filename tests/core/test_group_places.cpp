// The place a change stands at in its group's log, which a writer with no group key can move earlier
// through the "at" outside its signed text: whatever it moves, a device reading the log from its start
// and the devices that read it live come to the same group.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "group_chain_fixture.h"
#include "groups/group_log.h"
#include "groups/group_state.h"
#include "store/database.h"

namespace corvane::core::testing {
namespace {

// Longer than the while after which a device looks at its chain again however quiet the log.
constexpr int64_t kPastTheNextLookMs = 61'000;

class GroupPlaces : public GroupChain {
protected:
    void TearDown() override {
        carol.reset();
        dave.reset();
        GroupChain::TearDown();
    }
    // Carol joins by Alice's open link, and everyone has read i
    void carolJoinsByLink() {
        const auto link = invitationOf(
            data(*alice, "chat.createInviteLink",
                 nlohmann::json{{"local_group_id", group}, {"link_type", "open"}, {"expiry_seconds", 0}}));
        ASSERT_FALSE(link.empty());
        clock->advanceMs(1);
        carol = join("Carol");
        ASSERT_EQ(call(*carol, "chat.applyToJoinGroup", nlohmann::json{{"link_json", link}})["code"], 0);
        clock->advanceMs(1);
        settleEveryone();
    }
    std::vector<Party*> devices() {
        std::vector<Party*> out;
        for (Party* p : {alice.get(), bob.get(), mallory.get(), carol.get(), dave.get()}) {
            if (p) {
                out.push_back(p);
            }
        }
        return out;
    }
    void settleEveryone() {
        for (Party* p : devices()) {
            settleAll(*p);
        }
    }
    // What the relay lets anyone do: set the "at" beside a change row's signed tex
    void moveToTheStart(int64_t row) {
        ASSERT_NE(row, 0);
        Statement(relayDb(),
                  "UPDATE group_log SET body = CAST(json_set(CAST(body AS TEXT), '$.at', 1) AS BLOB)"
                  " WHERE id = ?1")
            .bind(1, row)
            .run();
    }
    std::unique_ptr<Party> dave;
};

struct Moved {
    const char* what;
    // Makes the changes and names the rows the writer moves to the log's star
    std::function<std::vector<int64_t>()> make;
};

// After Carol joined by Alice's open link, one change or two are made and the writer moves their
// rows to the log's start; a minute later something new is written. Carol's device restored from her
// phrase, reading from the log's start, lists the group on the live devices' chain, with the members
// and roles every live device counts; so does Dave's, when he was let in.
TEST_F(GroupPlaces, AChangeMovedBeforeWhatItFollowsCountsForEveryReader) {
    const Moved cases[] = {
        {"the link join and a member's invitation",
         [this] {
             dave = join("Dave");
             befriend(*bob, *dave);
             EXPECT_EQ(call(*bob, "chat.inviteMember",
                            nlohmann::json{{"local_group_id", localIdOn(*bob)},
                                           {"invitee_user_id", dave->id}})["code"],
                       0);
             clock->advanceMs(1);
             settleEveryone();
             return std::vector<int64_t>{lastChangeOf(*carol, "join_link"), lastChangeOf(*bob, "invite")};
         }},
        {"a member leaving",
         [this] {
             addMallory();
             data(*mallory, "chat.leaveGroup", localIdOn(*mallory));
             clock->advanceMs(1);
             settleEveryone();
             return std::vector<int64_t>{lastChangeOf(*mallory, "leave")};
         }},
        {"the owner's kick",
         [this] {
             addMallory();
             data(*alice, "storage.http.removeMember",
                  nlohmann::json{{"local_group_id", group},
                                 {"member_user_ids", {mallory->id}},
                                 {"permanent_ban", false}});
             clock->advanceMs(1);
             settleEveryone();
             return std::vector<int64_t>{lastChangeOf(*alice, "remove")};
         }},
        {"a ban and its lifting",
         [this] {
             addMallory();
             ban(*alice, *mallory);
             data(*alice, "storage.http.unblockGroupMembers",
                  nlohmann::json{{"local_group_id", group}, {"member_user_ids", {mallory->id}}});
             clock->advanceMs(1);
             settleEveryone();
             return std::vector<int64_t>{lastChangeOf(*alice, "remove"), lastChangeOf(*alice, "unban")};
         }},
        {"a role given and an admin's kick",
         [this] {
             addMallory();
             data(*alice, "chat.promoteToAdmin",
                  nlohmann::json{{"local_group_id", group}, {"target_user_id", bob->id}});
             clock->advanceMs(1);
             settleEveryone();
             data(*bob, "storage.http.removeMember",
                  nlohmann::json{{"local_group_id", localIdOn(*bob)},
                                 {"member_user_ids", {mallory->id}},
                                 {"permanent_ban", false}});
             clock->advanceMs(1);
             settleEveryone();
             return std::vector<int64_t>{lastChangeOf(*alice, "set_admin"), lastChangeOf(*bob, "remove")};
         }},
        {"a new link",
         [this] {
             data(
                 *alice, "chat.createInviteLink",
                 nlohmann::json{{"local_group_id", group}, {"link_type", "approval"}, {"expiry_seconds", 0}});
             clock->advanceMs(1);
             settleEveryone();
             return std::vector<int64_t>{lastChangeOf(*alice, "link")};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != cases) {
            reset();
        }
        carolJoinsByLink();
        for (const auto row : c.make()) {
            moveToTheStart(row);
        }
        clock->advanceMs(kPastTheNextLookMs);
        noise();
        settleEveryone();
        const auto live = logOf(*alice).reading(sgid);
        const auto members = membersOn(*alice);
        restoreFromPhrase(*carol);
        if (dave) {
            restoreFromPhrase(*dave);
            data(*dave, "http.acceptFriend", bob->id);
        }
        settleEveryone();
        for (Party* p : {carol.get(), dave.get()}) {
            if (p) {
                EXPECT_FALSE(localIdOn(*p).empty()) << p->id << "'s restored device lists no group";
            }
        }
        for (Party* p : {alice.get(), bob.get(), carol.get()}) {
            EXPECT_EQ(logOf(*p).reading(sgid).head, live.head) << p->id;
            EXPECT_EQ(membersOn(*p), members) << p->id;
        }
        EXPECT_EQ(logOf(*carol).derive(sgid, 0).head, live.head);
        EXPECT_EQ(members.count(carol->id), 1u);
        if (dave) {
            EXPECT_EQ(members.count(dave->id), 1u);
            EXPECT_EQ(logOf(*dave).reading(sgid).head, live.head);
        }
        carol.reset();
        dave.reset();
    }
}

// Bob, Dave's friend, invites him, and Dave's device lets him in; then Dave blocks Bob. While Dave's
// device is closed, the writer cuts the invitation's row and the row of Alice's rename, which the live
// devices write again at the log's end. Dave's device, reading them, derives its chain again: his
// membership is the one it judged, from the same place, and he stays in the group.
TEST_F(GroupPlaces, AMembershipJudgedOnceStaysWhereverItsChangeIsWrittenAgain) {
    dave = join("Dave");
    befriend(*bob, *dave);
    ASSERT_EQ(
        call(*bob, "chat.inviteMember",
             nlohmann::json{{"local_group_id", localIdOn(*bob)}, {"invitee_user_id", dave->id}})["code"],
        0);
    clock->advanceMs(1);
    settleEveryone();
    ASSERT_FALSE(localIdOn(*dave).empty());
    data(*dave, "storage.changeRelationshipStatus", nlohmann::json{{"user_id", bob->id}, {"status", 2}});
    reopen(*dave, [&] {
        cutRow(lastChangeOf(*bob, "invite"));
        rename("Renamed");
        settleAll(*alice);
        settleAll(*bob);
        cutRow(lastChangeOf(*alice, "info"));
        clock->advanceMs(kPastTheNextLookMs);
        noise();
        settleAll(*alice);
        settleAll(*bob);
    });
    ASSERT_NE(lastChangeOf(*alice, "info"), 0) << "the rename was not written again";
    settleAll(*dave);
    ASSERT_FALSE(localIdOn(*dave).empty()) << "Dave's device no longer lists the group";
    EXPECT_EQ(nameOn(*dave), "Renamed");
    EXPECT_EQ(logOf(*dave).reading(sgid).head, logOf(*alice).reading(sgid).head);
    const auto his = logOf(*dave).reading(sgid);
    const auto hers = logOf(*alice).reading(sgid);
    ASSERT_TRUE(his.joined(dave->id) && hers.joined(dave->id));
    EXPECT_EQ(his.member(dave->id)->joinedAt, hers.member(dave->id)->joinedAt);
}

}  // namespace
}  // namespace corvane::core::testing
