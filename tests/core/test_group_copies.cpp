// Changes of a group's chain written again by its devices, and what a writer's rows cost them: every
// reader, from the log's start or live, comes to the same group whatever was cut or rewritten, and
// what the writer's statements cost the devices grows with what he wrote, never with how many read.
#include <gtest/gtest.h>
#include <sodium.h>

#include "crypto/base64.h"
#include "group_chain_fixture.h"
#include "groups/group_log.h"
#include "groups/group_state.h"
#include "store/database.h"

namespace corvane::core::testing {
namespace {

class GroupCopies : public GroupChain {
protected:
    int64_t changeRows() {
        Statement st(relayDb(),
                     "SELECT COUNT(*) FROM group_log WHERE server_group_id = ?1 AND kind = 'change'");
        st.bind(1, sgid).step();
        return st.integer(0);
    }
    // A change row of junk: something new in the log, so that every device looks at its chain.
    void junkChange() {
        insertEntry(mallory->id, 0, "change", {'j', 'u', 'n', 'k'});
        clock->advanceMs(1);
    }
    void settleEveryone() {
        for (Party* p : {alice.get(), bob.get(), carol.get()}) {
            settleAll(*p);
        }
    }
};

// Carol joins by Alice's open link. A writer deletes the row of the link and adds one junk change
// row; the devices write the link again at the log's end. Before Alice signs anything else, Alice,
// Bob and Carol's device restored from her phrase (reading from the log's start) all count Carol in,
// on one chain, and she sends and is read.
TEST_F(GroupCopies, AChangeWrittenAgainStandsWhereItWasTaken) {
    const auto link = invitationOf(
        data(*alice, "chat.createInviteLink",
             nlohmann::json{{"local_group_id", group}, {"link_type", "open"}, {"expiry_seconds", 0}}));
    ASSERT_FALSE(link.empty());
    clock->advanceMs(1);
    settleAll(*bob);
    carol = join("Carol");
    ASSERT_EQ(call(*carol, "chat.applyToJoinGroup", nlohmann::json{{"link_json", link}})["code"], 0);
    clock->advanceMs(1);
    settleEveryone();
    ASSERT_EQ(membersOn(*alice).count(carol->id), 1u);
    const auto linkRow = lastChangeOf(*alice, "link");
    ASSERT_NE(linkRow, 0);
    cutRow(linkRow);
    junkChange();
    const auto junk = lastChangeId();
    settleEveryone();
    ASSERT_GT(lastChangeOf(*alice, "link"), junk) << "the link was not written again";
    restoreFromPhrase(*carol);
    settleAll(*carol);
    ASSERT_FALSE(localIdOn(*carol).empty()) << "Carol's restored device lists no group";
    const auto head = logOf(*alice).reading(sgid).head;
    for (Party* p : {alice.get(), bob.get(), carol.get()}) {
        EXPECT_EQ(membersOn(*p).count(carol->id), 1u) << p->id;
        EXPECT_EQ(logOf(*p).reading(sgid).head, head) << p->id;
    }
    EXPECT_EQ(logOf(*carol).derive(sgid, 0).head, head);
    sendsAndIsRead(*carol, "from carol", {alice.get(), bob.get()});
}

// One statement rewrites every change row of the group, again and again, while Alice, Bob and Carol
// each hold the chain: each time, the devices write each change again once between them at most, not
// once each, and Dave, invited afterwards and reading from the log's start, reads the group.
TEST_F(GroupCopies, OneStatementOverEveryChangeCostsOneCopyOfEach) {
    inviteCarol();
    settleEveryone();
    const auto chain = logOf(*alice).reading(sgid).seq + 1;
    ASSERT_GE(chain, 3);
    // Bytes after the signed object leave every change readable where it is; bytes before it leave
    // none readable, so that each must be written again.
    for (const char* rewrite : {"body || x'00'", "x'00' || body", "body || x'00'", "x'00' || body"}) {
        SCOPED_TRACE(std::string("body = ") + rewrite);
        const auto before = changeRows();
        Statement(relayDb(), std::string("UPDATE group_log SET body = ") + rewrite +
                                 " WHERE server_group_id = ?1 AND kind = 'change'")
            .bind(1, sgid)
            .run();
        junkChange();
        settleEveryone();
        settleEveryone();
        // The chain's changes, and the junk row.
        EXPECT_LE(changeRows() - before, chain + 1);
    }
    auto dave = join("Dave");
    befriend(*alice, *dave);
    invite(*dave);
    ASSERT_FALSE(localIdOn(*dave).empty()) << "Dave, reading from the log's start, lists no group";
    sendsAndIsRead(*alice, "from alice", {bob.get(), carol.get(), dave.get()});
}

// Alice invites Carol and welcomes her at once while Bob's and Carol's devices are closed; the
// invitation's row is cut before any device wrote it again. Both read the log across the gap (Bob's
// reading passes the welcome, which it cannot open there), then once Alice's device has written the
// invitation again: both read the welcome, on Alice's chain.
TEST_F(GroupCopies, WhatWasPassedAcrossAGapIsReadOnceItCloses) {
    carol = join("Carol");
    befriend(*alice, *carol);
    reopen(*bob, [&] {
        reopen(*carol, [&] {
            ASSERT_EQ(call(*alice, "chat.inviteMember",
                           nlohmann::json{{"local_group_id", group}, {"invitee_user_id", carol->id}})["code"],
                      0);
            clock->advanceMs(1);
            sendText(*alice, group, "welcome carol");
            settleAll(*alice);
            cutRow(lastChangeOf(*alice, "invite"));
        });
    });
    for (Party* p : {bob.get(), carol.get()}) {
        settleAll(*p);
        ASSERT_NE(logOf(*p).head(sgid).gapAt, 0) << p->id << " did not read across the gap";
        EXPECT_FALSE(reads(*p, "welcome carol")) << p->id;
    }
    copyRow(bodyAt(firstChangeId()));
    settleAll(*alice);
    ASSERT_NE(lastChangeOf(*alice, "invite"), 0) << "the invitation was not written again";
    for (Party* p : {bob.get(), carol.get()}) {
        EXPECT_TRUE(reads(*p, "welcome carol")) << p->id;
        EXPECT_EQ(logOf(*p).reading(sgid).head, logOf(*alice).reading(sgid).head) << p->id;
    }
}

// Mallory, an admin, writes fifty changes at an early place of the chain in one transaction: every
// one claims another chain than the reader's, yet each of the three readers derives its chain at most
// once a round for them, and once more at the round's end (one derivation a row would be 150).
TEST_F(GroupCopies, ChangesOffTheChainCostOneDerivationARound) {
    addMallory();
    data(*alice, "chat.promoteToAdmin",
         nlohmann::json{{"local_group_id", group}, {"target_user_id", mallory->id}});
    clock->advanceMs(1);
    settleAll();
    const int64_t before = GroupLog::derivations();
    {
        Transaction tx(relayDb());
        for (int i = 0; i < 50; ++i) {
            std::array<uint8_t, 32> prev{};
            randombytes_buf(prev.data(), prev.size());
            insertEntry(mallory->id, 0, "change",
                        signChange(*mallory, account(*mallory), sgid, "info", {{"name", "Fork"}}, 1,
                                   base64Encode(prev), clock->nowMs()));
        }
        tx.commit();
    }
    clock->advanceMs(1);
    settleAll();
    // Three readers, each reading the rows in one round or two.
    EXPECT_LE(GroupLog::derivations() - before, 3 * 4);
    EXPECT_TRUE(reads(*bob, "with mallory"));
    EXPECT_EQ(nameOn(*bob), "Crew");
}

// Forty renames later, the writer makes every change row of the group unreadable at once. One look
// of Alice's device writes again no more than a bounded share of them, the next ones the rest, and
// nothing once all stand; Dave, invited afterwards and reading from the log's start, reads the last
// name.
TEST_F(GroupCopies, OneLookWritesABoundedShareOfWhatIsMissing) {
    for (int i = 1; i <= 40; ++i) {
        rename("Crew " + std::to_string(i));
    }
    settleAll(*alice);
    const auto chain = logOf(*alice).reading(sgid).seq + 1;
    ASSERT_GT(chain, 40);
    Statement(relayDb(),
              "UPDATE group_log SET body = x'00' || body WHERE server_group_id = ?1 AND kind = 'change'")
        .bind(1, sgid)
        .run();
    const auto before = changeRows();
    auto log = logOf(*alice);
    const int first = log.writeAgainWhatIsMissing(sgid);
    EXPECT_GT(first, 0);
    EXPECT_LE(first, 32);
    EXPECT_EQ(changeRows() - before, first);
    int written = first;
    for (int look = 0; look < 3 && written < chain; ++look) {
        written += log.writeAgainWhatIsMissing(sgid);
    }
    EXPECT_EQ(written, chain);
    EXPECT_EQ(log.writeAgainWhatIsMissing(sgid), 0);
    auto dave = join("Dave");
    befriend(*alice, *dave);
    invite(*dave);
    ASSERT_FALSE(localIdOn(*dave).empty()) << "Dave, reading from the log's start, lists no group";
    EXPECT_EQ(nameOn(*dave), "Crew 40");
}

}  // namespace
}  // namespace corvane::core::testing
