// Who decides a group's chain when two signed changes claim one place: the owner's and the admins'
// changes, never the last writer of a relay row. Alice owns a group with Bob in it; Mallory writes
// what each case lets her sign (as owner's second device, admin, plain member or outsider with a
// link) and can write any relay row. Carol, invited afterwards, reads the log from its start.
#include <gtest/gtest.h>
#include <sodium.h>

#include <future>
#include <memory>
#include <optional>

#include "assembly/core.h"
#include "crypto/base64.h"
#include "group_chain_fixture.h"
#include "groups/group_log.h"
#include "groups/group_state.h"
#include "groups/group_sync.h"
#include "store/database.h"
#include "system/account.h"
#include "system/context.h"

namespace corvane::core::testing {
namespace {

enum class Writer { kOwner, kAdmin, kMember, kOutsider };
enum class Place { kNext, kTaken, kBeyond };

// Every writer at every place: a change at the next place dated an hour ahead (the members refuse
// it and Alice makes hers there), a change written over the row of Alice's change once the members
// read it, a change past the next place. Only an owner's or admin's change past the next place holds
// sends back, and only until Alice changes the group again; every reader, Carol from the log's start
// included, ends on Alice's chain and reads the others.
TEST_F(GroupChain, TheOwnersChainHoldsWhoeverWritesAtAPlace) {
    struct Case {
        Writer writer;
        Place place;
    };
    std::vector<Case> cases;
    for (const auto w : {Writer::kOwner, Writer::kAdmin, Writer::kMember, Writer::kOutsider}) {
        for (const auto p : {Place::kNext, Place::kTaken, Place::kBeyond}) {
            cases.push_back({w, p});
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE("writer " + std::to_string(static_cast<int>(c.writer)) + ", place " +
                     std::to_string(static_cast<int>(c.place)));
        carol.reset();
        reset();
        Party* writer = mallory.get();
        std::string op = "invite";
        nlohmann::json fields = {{"user", kStranger}};
        if (c.writer == Writer::kOwner) {
            writer = alice.get();
            op = "info";
            fields = {{"name", "Other"}};
        } else if (c.writer == Writer::kOutsider) {
            ASSERT_EQ(
                call(*alice, "chat.createInviteLink",
                     nlohmann::json{
                         {"local_group_id", group}, {"link_type", "open"}, {"expiry_seconds", 0}})["code"],
                0);
            op = "join_link";
            fields = {{"link_id", logOf(*alice).head(sgid).links.begin()->first}};
            settleAll(*bob);
        } else {
            addMallory();
            if (c.writer == Writer::kAdmin) {
                data(*alice, "chat.promoteToAdmin",
                     nlohmann::json{{"local_group_id", group}, {"target_user_id", mallory->id}});
                settleAll();
            }
        }
        const auto signAt = [&](int64_t seq, const std::string& prev, int64_t time) {
            return signChange(*writer, account(*writer), sgid, op, fields, seq, prev, time);
        };
        const auto head = logOf(*alice).head(sgid);
        if (c.place == Place::kNext) {
            insertEntry(writer->id, 0, "change", signAt(head.seq + 1, head.head, clock->nowMs() + kAnHourMs));
            clock->advanceMs(1);
            settleAll(*alice);
            settleAll(*bob);
            rename("Renamed");
            settleAll(*bob);
            clock->advanceMs(2 * kAnHourMs);
        } else if (c.place == Place::kTaken) {
            rename("Renamed");
            settleAll(*alice);
            settleAll(*bob);
            const auto id = lastChangeId();
            const auto before = logOf(*bob).stateBefore(sgid, id);
            Statement(relayDb(), "UPDATE group_log SET sender_id = ?2, body = ?3 WHERE id = ?1")
                .bind(1, id)
                .bind(2, writer->id)
                .bindBlob(3, signAt(before.seq + 1, before.head, clock->nowMs()))
                .run();
            noise();
            settleAll(*alice);
            settleAll(*bob);
        } else {
            std::array<uint8_t, 32> other{};
            randombytes_buf(other.data(), other.size());
            insertEntry(writer->id, 0, "change", signAt(head.seq + 2, base64Encode(other), clock->nowMs()));
            clock->advanceMs(1);
            settleAll(*bob);
            const bool holdsBack = c.writer == Writer::kOwner || c.writer == Writer::kAdmin;
            EXPECT_EQ(trySend(*bob, "past a gap") != 0, holdsBack);
            rename("Renamed");
        }
        inviteCarol();
        settleAll(*alice);
        settleAll(*bob);
        if (localIdOn(*carol).empty()) {
            ADD_FAILURE() << "Carol does not see the group";
            continue;
        }
        const auto chain = logOf(*alice).reading(sgid);
        for (Party* p : {alice.get(), bob.get(), carol.get()}) {
            EXPECT_EQ(logOf(*p).reading(sgid).head, chain.head) << p->id;
            EXPECT_EQ(nameOn(*p), "Renamed") << p->id;
            EXPECT_EQ(membersOn(*p), membersOn(*alice)) << p->id;
        }
        EXPECT_EQ(membersOn(*carol).count(kStranger), 0u);
        sendsAndIsRead(*carol, "from carol", {bob.get()});
        sendsAndIsRead(*bob, "from bob", {carol.get(), alice.get()});
    }
}

// Alice renames the group and sets slow mode; Mallory, a member, writes her invitation over the
// rename's row once the members have read it. Alice restores from her phrase, with her old device
// having written her change again meanwhile or gone before it saw the row taken: either way her new
// device posts and changes the group, and Bob reads both.
TEST_F(GroupChain, TheOwnerRestoredFromHerPhraseStillRunsHerGroup) {
    for (const bool oldDeviceSawIt : {true, false}) {
        SCOPED_TRACE(oldDeviceSawIt ? "the old device wrote it again" : "the old device was gone");
        reset();
        addMallory();
        rename("Renamed");
        data(*alice, "chat.setGroupSlowMode",
             nlohmann::json{{"local_group_id", group}, {"interval_seconds", 60}});
        clock->advanceMs(1);
        settleAll(*alice);
        settleAll(*bob);
        const auto id = lastChangeId() - 1;
        const auto before = logOf(*bob).stateBefore(sgid, id);
        Statement(relayDb(), "UPDATE group_log SET sender_id = ?2, body = ?3 WHERE id = ?1")
            .bind(1, id)
            .bind(2, mallory->id)
            .bindBlob(3, signChange(*mallory, account(*mallory), sgid, "invite", {{"user", kStranger}},
                                    before.seq + 1, before.head, clock->nowMs()))
            .run();
        if (oldDeviceSawIt) {
            noise();
            settleAll(*alice);
        }
        restoreFromPhrase(*alice);
        const auto listed = data(*alice, "http.getMyGroups");
        ASSERT_EQ(listed.size(), 1u);
        group = listed[0]["local_group_id"];
        rename("Mine");
        EXPECT_EQ(trySend(*alice, "still mine"), 0);
        EXPECT_TRUE(reads(*bob, "still mine"));
        EXPECT_EQ(nameOn(*bob), "Mine");
        EXPECT_EQ(logOf(*bob).reading(sgid).head, logOf(*alice).reading(sgid).head);
    }
}

// Alice bans Mallory and sets slow mode while Bob is away; the ban's row is deleted. Bob, back, meets
// Alice's slow mode past his next place: he posts nothing and starts no epoch until the ban is read,
// which Alice's device writes again once it reads the log; then he posts, and Mallory reads none of it.
TEST_F(GroupChain, AMissingChangeHoldsSendsBackUntilItIsRead) {
    addMallory();
    int64_t banTime = 0;
    restart(*bob, [&] {
        ASSERT_EQ(call(*alice, "storage.http.removeMember",
                       nlohmann::json{{"local_group_id", group},
                                      {"member_user_ids", {mallory->id}},
                                      {"permanent_ban", true}})["code"],
                  0);
        const auto banId = lastChangeId();
        banTime = clock->nowMs();
        clock->advanceMs(1000);
        data(*alice, "chat.setGroupSlowMode",
             nlohmann::json{{"local_group_id", group}, {"interval_seconds", 60}});
        settleAll(*alice);
        Statement(relayDb(), "DELETE FROM group_log WHERE id = ?1").bind(1, banId).run();
    });
    EXPECT_NE(trySend(*bob, "while away"), 0);
    EXPECT_FALSE(reads(*mallory, "while away"));
    // No epoch Bob started after the ban holds a key for her.
    EXPECT_EQ(keysSealedTo(*mallory, *bob, banTime), 0);
    noise();
    settleAll(*alice);
    settleAll(*bob);
    EXPECT_EQ(membersOn(*bob).count(mallory->id), 0u);
    EXPECT_EQ(trySend(*bob, "for members only"), 0);
    EXPECT_TRUE(reads(*alice, "for members only"));
    EXPECT_FALSE(reads(*mallory, "for members only"));
}

// Mallory, a member, writes three rotations dated ahead at one place, a hundred rows of each: each
// member keeps one note of each change, however many rows hold it, the place goes to Alice's change,
// and once they are no longer ahead neither the members nor Carol, from the log's start, take any of
// them.
TEST_F(GroupChain, ManyRowsOfAChangeRefusedLeaveOneNote) {
    addMallory();
    const auto head = logOf(*mallory).head(sgid);
    std::vector<std::vector<uint8_t>> rotations;
    for (int i = 0; i < 3; ++i) {
        std::array<uint8_t, 32> key{};
        randombytes_buf(key.data(), key.size());
        rotations.push_back(signChange(*mallory, account(*mallory), sgid, "rotate",
                                       {{"epoch", head.epoch + 1}, {"key_hash", epochKeyHash(key)}},
                                       head.seq + 1, head.head, clock->nowMs() + kAnHourMs));
    }
    for (int i = 0; i < 300; ++i) {
        insertEntry(mallory->id, 0, "change", rotations[i % 3]);
    }
    clock->advanceMs(1);
    settleAll(*alice);
    settleAll(*bob);
    for (Party* p : {alice.get(), bob.get()}) {
        EXPECT_EQ(refusalsKept(*p), 3) << p->id;
    }
    rename("Renamed");
    clock->advanceMs(2 * kAnHourMs);
    restart(*bob, {});
    ASSERT_EQ(call(*bob, "chat.pullGroupMessagesBefore",
                   nlohmann::json{{"local_group_id", localIdOn(*bob)}, {"limit", 200}})["code"],
              0);
    inviteCarol();
    settleAll(*bob);
    for (Party* p : {alice.get(), bob.get(), carol.get()}) {
        EXPECT_EQ(nameOn(*p), "Renamed") << p->id;
        EXPECT_EQ(logOf(*p).reading(sgid).head, logOf(*alice).reading(sgid).head) << p->id;
    }
    EXPECT_EQ(trySend(*carol, "after the rotations"), 0);
    EXPECT_TRUE(reads(*bob, "after the rotations"));
}

enum class Cut { kOwnersRotation, kMembersRotation, kMemberChange, kAdminChange, kCreation };

// A change the chain took is cut from the log once the owner has changed the group after it, and the
// group's creation row is copied, so that every live reader has a reason to read its log again. Every
// device that took the change writes it again: Carol, whom Alice invites afterwards and who reads the
// log from its start, lists the group, and Alice (the owner), Bob (a live member) and Carol each
// send and read the others, on one chain.
TEST_F(GroupChain, AChangeCutFromTheLogIsWrittenAgainForEveryReader) {
    const std::vector<std::pair<Cut, const char*>> cases = {
        {Cut::kOwnersRotation, "the owner's rotation"},
        {Cut::kMembersRotation, "a member's rotation"},
        {Cut::kMemberChange, "a change of members"},
        {Cut::kAdminChange, "an admin's ban"},
        {Cut::kCreation, "the creation"},
    };
    for (const auto& [cut, what] : cases) {
        SCOPED_TRACE(std::string("cut: ") + what);
        carol.reset();
        reset();
        int64_t cutId = 0;
        const auto inviteMallory = [&] {
            invite(*mallory);
            settleAll(*bob);
        };
        if (cut == Cut::kOwnersRotation) {
            cutId = lastChangeOf(*alice, "rotate");
        } else if (cut == Cut::kMembersRotation) {
            inviteMallory();
            EXPECT_EQ(trySend(*bob, "a new epoch"), 0);
            cutId = lastChangeOf(*bob, "rotate");
        } else if (cut == Cut::kMemberChange) {
            inviteMallory();
            cutId = lastChangeOf(*alice, "invite");
        } else if (cut == Cut::kAdminChange) {
            addMallory();
            data(*alice, "chat.promoteToAdmin",
                 nlohmann::json{{"local_group_id", group}, {"target_user_id", bob->id}});
            clock->advanceMs(1);
            settleAll(*bob);
            ban(*bob, *mallory);
            cutId = lastChangeOf(*bob, "remove");
        } else {
            cutId = firstChangeId();
        }
        ASSERT_NE(cutId, 0);
        rename("Renamed");
        settleAll(*alice);
        settleAll(*bob);
        const auto creation = bodyAt(firstChangeId());
        cutRow(cutId);
        copyRow(creation);
        settleAll(*alice);
        settleAll(*bob);
        inviteCarol();
        settleAll(*alice);
        settleAll(*bob);
        ASSERT_FALSE(localIdOn(*carol).empty()) << "Carol does not list the group";
        sendsAndIsRead(*alice, "from alice", {bob.get(), carol.get()});
        sendsAndIsRead(*bob, "from bob", {alice.get(), carol.get()});
        sendsAndIsRead(*carol, "from carol", {alice.get(), bob.get()});
        const auto chain = logOf(*alice).reading(sgid);
        for (Party* p : {bob.get(), carol.get()}) {
            EXPECT_EQ(logOf(*p).reading(sgid).head, chain.head) << p->id;
            EXPECT_EQ(membersOn(*p), membersOn(*alice)) << p->id;
        }
        if (cut == Cut::kAdminChange) {
            EXPECT_EQ(membersOn(*carol).count(mallory->id), 0u);
            EXPECT_FALSE(reads(*mallory, "from bob"));
        }
    }
}

// Alice invites Carol while Carol's device is closed, and her rotation is cut while nothing more is
// written: within a minute her device writes it again, so Carol, reading the log from its start
// once she is back, lists the group and sends and reads on Alice's chain.
TEST_F(GroupChain, AChangeCutInAQuietLogIsWrittenAgainWithinAMinute) {
    carol = join("Carol");
    befriend(*alice, *carol);
    restart(*carol, [&] {
        ASSERT_EQ(call(*alice, "chat.inviteMember",
                       nlohmann::json{{"local_group_id", group}, {"invitee_user_id", carol->id}})["code"],
                  0);
        settleAll(*alice);
        settleAll(*bob);
        cutRow(lastChangeOf(*alice, "rotate"));
        clock->advanceMs(61'000);
        settleAll(*alice);
    });
    ASSERT_FALSE(localIdOn(*carol).empty());
    sendsAndIsRead(*carol, "from carol", {alice.get(), bob.get()});
    sendsAndIsRead(*bob, "from bob", {carol.get()});
    EXPECT_EQ(logOf(*carol).reading(sgid).head, logOf(*alice).reading(sgid).head);
}

// A writer cuts a change Bob's device took and then holds the relay's write lock. Bob's round, due
// to look for what it took, gives up that look without waiting for the lock, and his own messages
// are read while the lock is still held; the first round after the writer lets go writes the change
// again.
TEST_F(GroupChain, ARoundGivesUpWhileAWriterHoldsTheRelayAndLooksAgainAtTheNext) {
    sendsAndIsRead(*alice, "before the cut", {bob.get()});
    const auto changes = [&] {
        Statement st(relayDb(), "SELECT count(*) FROM group_log WHERE kind = 'change'");
        st.step();
        return st.integer(0);
    };
    const int64_t cutId = lastChangeOf(*alice);
    ASSERT_NE(cutId, 0);
    cutRow(cutId);
    const int64_t left = changes();
    // Only the rounds run here look: no other device writes the change again meanwhile.
    auto aliceRounds = alice->core->holdMailbox();
    auto bobRounds = bob->core->holdMailbox();
    auto malloryRounds = mallory->core->holdMailbox();
    const auto round = [&] {
        return GroupSync(bob->core->context(), bob->core->context().account()).pollRound();
    };
    Database writer(relay.sub("relay") + "/relay.db");
    auto holding = std::make_unique<Transaction>(writer);
    clock->advanceMs(61'000);
    auto looking = std::async(std::launch::async, round);
    const auto page = call(*bob, "storage.getMessages",
                           nlohmann::json{{"chat_id", localIdOn(*bob)}, {"chat_type", "G"}, {"limit", 50}});
    EXPECT_EQ(page["code"], 0) << page.dump();
    EXPECT_NE(page.dump().find("before the cut"), std::string::npos);
    EXPECT_NO_THROW(looking.get()) << "the round waited for the lock and failed";
    EXPECT_EQ(changes(), left);
    holding.reset();
    // Any core's own write may hold the lock for a moment as a round looks; a round that meets one
    // gives up too, and a later one writes the change.
    for (int next = 0; next < 100 && changes() == left; ++next) {
        EXPECT_NO_THROW(round());
    }
    EXPECT_EQ(changes(), left + 1) << "the change was not written again at a later round";
}

// Mallory, a member, brackets a junk row with two changes at the next place dated an hour ahead,
// which Alice and Bob refuse. Dave, an admin, bans her; while he is away she moves his ban into the
// junk row's place, between her two, and copies the creation row. Only what was refused stays
// refused: Bob's device counts her out as a device reading from the start does, and she reads none of
// Bob's next message.
TEST_F(GroupChain, ARefusalCoversOnlyTheChangeRefused) {
    addMallory();
    auto dave = join("Dave");
    befriend(*alice, *dave);
    invite(*dave);
    data(*alice, "chat.promoteToAdmin",
         nlohmann::json{{"local_group_id", group}, {"target_user_id", dave->id}});
    clock->advanceMs(1);
    settleAll();
    settleAll(*dave);
    const auto head = logOf(*mallory).head(sgid);
    for (int i = 0; i < 2; ++i) {
        std::array<uint8_t, 32> key{};
        randombytes_buf(key.data(), key.size());
        insertEntry(mallory->id, 0, "change",
                    signChange(*mallory, account(*mallory), sgid, "rotate",
                               {{"epoch", head.epoch + 1}, {"key_hash", epochKeyHash(key)}}, head.seq + 1,
                               head.head, clock->nowMs() + kAnHourMs));
        if (i == 0) {
            insertEntry(mallory->id, 0, "junk", {1});
        }
    }
    clock->advanceMs(1);
    settleAll(*alice);
    settleAll(*bob);
    const auto junk = [&] {
        Statement st(relayDb(), "SELECT id FROM group_log WHERE kind = 'junk'");
        st.step();
        return st.integer(0);
    }();
    ban(*dave, *mallory);
    const auto banId = lastChangeId();
    clock->advanceMs(1);
    restart(*dave, [&] {
        settleAll(*alice);
        settleAll(*bob);
        cutRow(junk);
        Statement(relayDb(), "UPDATE group_log SET id = ?2 WHERE id = ?1").bind(1, banId).bind(2, junk).run();
        copyRow(bodyAt(firstChangeId()));
        settleAll(*alice);
        settleAll(*bob);
        GroupState fresh;
        fresh.serverGroupId = sgid;
        for (const auto& e : logOf(*alice).entries(sgid, 0, 0, 100'000, true)) {
            GroupLog::advance(fresh, e, ReadWindow::at(clock->nowMs()));
        }
        ASSERT_FALSE(fresh.joined(mallory->id));
        EXPECT_FALSE(logOf(*bob).derive(sgid, 0).joined(mallory->id));
        EXPECT_FALSE(logOf(*bob).reading(sgid).joined(mallory->id));
        EXPECT_EQ(trySend(*bob, "not for mallory"), 0);
        EXPECT_TRUE(reads(*alice, "not for mallory"));
        EXPECT_FALSE(reads(*mallory, "not for mallory"));
    });
}

// A deadline met while a writer holds a gap open in the owner's chain (a rotation's row cut after the
// owner's next change, the creation row copied) is still signed: once the row is back, a join dated
// before the link's expiry but written after it is taken by nobody, and a vote dated before the poll's
// close but written an hour after it counts for nobody.
TEST_F(GroupChain, ADeadlineMetOverAGapIsStillSigned) {
    for (const bool poll : {false, true}) {
        SCOPED_TRACE(poll ? "a poll's close" : "a link's expiry");
        carol.reset();
        reset();
        addMallory();
        const int64_t closeAt = clock->nowMs() + 24 * kAnHourMs;
        std::string pollId, linkId;
        if (poll) {
            pollId = sendPoll("public", closeAt);
            ASSERT_FALSE(pollId.empty());
        } else {
            ASSERT_EQ(call(*alice, "chat.createInviteLink",
                           nlohmann::json{{"local_group_id", group},
                                          {"link_type", "open"},
                                          {"expiry_seconds", 24 * kAnHourMs / 1000}})["code"],
                      0);
            linkId = logOf(*alice).head(sgid).links.begin()->first;
        }
        rename("Renamed");
        settleAll();
        const auto rotation = lastChangeOf(*alice, "rotate");
        const auto cutBody = bodyAt(rotation);
        cutRow(rotation);
        copyRow(bodyAt(firstChangeId()));
        settleAll(*alice);
        settleAll(*bob);
        clock->advanceMs(closeAt - clock->nowMs() + 1000);
        settleAll(*alice);
        settleAll(*alice);
        insertEntry(alice->id, 0, "change", cutBody);
        clock->advanceMs(kAnHourMs);
        if (poll) {
            forgeEntry(*mallory, "vote",
                       {{"poll_sender_id", alice->id}, {"poll_id", pollId}, {"option_index", 1}},
                       closeAt - 60'000);
        } else {
            carol = join("Carol");
            const auto before = logOf(*carol).head(sgid);
            insertEntry(carol->id, 0, "change",
                        signChange(*carol, account(*carol), sgid, "join_link", {{"link_id", linkId}},
                                   before.seq + 1, before.head, std::max(before.time, closeAt - 60'000)));
        }
        clock->advanceMs(1);
        for (Party* p : {alice.get(), bob.get()}) {
            settleAll(*p);
            if (poll) {
                const auto detail =
                    data(*p, "poll.getDetail", nlohmann::json{{"sender_id", alice->id}, {"poll_id", pollId}});
                EXPECT_EQ(detail["total_votes"], 0) << p->id << " " << detail.dump();
            } else {
                EXPECT_EQ(membersOn(*p).count(carol->id), 0u) << p->id;
            }
        }
    }
}

// Bob, an admin, bans Mallory and makes a link of his own while Alice's device is closed; his ban's
// row is cut while every device that took it is closed too, and the expiry of Alice's link passes. Alice's
// device meets the expiry across a gap it cannot close: it waits, and once Bob's device is back and writes
// the ban again, it signs the expiry, so a join dated before it but written after is taken by nobody.
TEST_F(GroupChain, ADeadlineWaitsForAGapAnotherDeviceCloses) {
    addMallory();
    const int64_t expireAt = clock->nowMs() + 24 * kAnHourMs;
    ASSERT_EQ(
        call(*alice, "chat.createInviteLink",
             nlohmann::json{
                 {"local_group_id", group}, {"link_type", "open"}, {"expiry_seconds", 24 * 3600}})["code"],
        0);
    const auto linkId = logOf(*alice).head(sgid).links.begin()->first;
    settleAll();
    // Made an admin after reading the link: only Alice's device waits for its expiry.
    data(*alice, "chat.promoteToAdmin",
         nlohmann::json{{"local_group_id", group}, {"target_user_id", bob->id}});
    clock->advanceMs(1);
    settleAll();
    carol = join("Carol");
    const auto close = [](Party& p) {
        p.events.reset();
        p.core.reset();
    };
    close(*alice);
    ban(*bob, *mallory);
    ASSERT_EQ(
        call(*bob, "chat.createInviteLink",
             nlohmann::json{
                 {"local_group_id", localIdOn(*bob)}, {"link_type", "open"}, {"expiry_seconds", 0}})["code"],
        0);
    clock->advanceMs(1);
    settleAll(*bob);
    close(*bob);
    // Every device that took the ban is closed (Mallory's, which it put out, too) as it is cut.
    close(*mallory);
    {
        GroupLog log(*carol->core->context().relay(), account(*carol), clock->nowMs());
        for (const auto& e : log.entries(sgid, 0, 0, 1000, true)) {
            const auto c = readGroupChange(e);
            if (c && c->op == "remove") {
                Statement(carol->core->context().relay()->database(), "DELETE FROM group_log WHERE id = ?1")
                    .bind(1, e.id)
                    .run();
            }
        }
    }
    clock->advanceMs(expireAt - clock->nowMs() + 1000);
    start(*alice, nullptr);
    settleAll(*alice);
    EXPECT_NE(logOf(*alice).head(sgid).gapAt, 0);
    start(*bob, nullptr);
    clock->advanceMs(GroupLog::kRenewSpacingMs);
    settleAll(*bob);
    settleAll(*alice);
    settleAll(*alice);
    const auto before = logOf(*carol).head(sgid);
    insertEntry(carol->id, 0, "change",
                signChange(*carol, account(*carol), sgid, "join_link", {{"link_id", linkId}}, before.seq + 1,
                           before.head, std::max(before.time, expireAt - 60'000)));
    clock->advanceMs(1);
    for (Party* p : {alice.get(), bob.get()}) {
        settleAll(*p);
        EXPECT_EQ(membersOn(*p).count(carol->id), 0u) << p->id;
        EXPECT_EQ(membersOn(*p).count(mallory->id), 0u) << p->id;
    }
}

// Hundreds of copies of the creation row, and a group Mallory forks into hundreds of places that a
// relay row says Bob belongs to: every reader derives its chain at most once a round for them, and
// Bob's list of groups derives nothing again until that log grows.
TEST_F(GroupChain, CopiesAndForksCostAtMostOneDerivationARound) {
    const int64_t before = GroupLog::derivations();
    copyRow(bodyAt(firstChangeId()), 600);
    settleAll(*alice);
    settleAll(*bob);
    EXPECT_EQ(trySend(*alice, "after the copies"), 0);
    EXPECT_TRUE(reads(*bob, "after the copies"));
    EXPECT_LE(GroupLog::derivations() - before, 4);

    data(*mallory, "storage.http.createGroup",
         nlohmann::json{{"group_name", "Forks"},
                        {"group_avatar", ""},
                        {"description", ""},
                        {"invited_members", nlohmann::json::array()}});
    std::string forks;
    {
        Statement st(relayDb(), "SELECT server_group_id FROM groups WHERE owner_id = ?1");
        st.bind(1, mallory->id);
        ASSERT_TRUE(st.step());
        forks = st.text(0);
    }
    for (int i = 0; i < 200; ++i) {
        std::array<uint8_t, 32> prev{};
        randombytes_buf(prev.data(), prev.size());
        const auto body = signChange(*mallory, account(*mallory), forks, "info", {{"name", "Fork"}},
                                     1 + i % 3, base64Encode(prev), clock->nowMs());
        Statement(relayDb(),
                  "INSERT INTO group_log (server_group_id, sender_id, epoch, kind, body, created_at)"
                  " VALUES (?1, ?2, 0, 'change', ?3, ?4)")
            .bind(1, forks)
            .bind(2, mallory->id)
            .bindBlob(3, body)
            .bind(4, clock->nowMs())
            .run();
    }
    Statement(
        relayDb(),
        "INSERT OR REPLACE INTO group_members (server_group_id, user_id, role, status, join_seq, join_time,"
        " history_from) VALUES (?1, ?2, 'member', 'joined', 1, ?3, 0)")
        .bind(1, forks)
        .bind(2, bob->id)
        .bind(3, clock->nowMs())
        .run();
    settleAll(*mallory);
    const int64_t first = GroupLog::derivations();
    EXPECT_EQ(data(*bob, "http.getMyGroups").size(), 1u);
    EXPECT_LE(GroupLog::derivations() - first, 1);
    const int64_t second = GroupLog::derivations();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(data(*bob, "http.getMyGroups").size(), 1u);
    }
    EXPECT_EQ(GroupLog::derivations() - second, 0);
}

}  // namespace
}  // namespace corvane::core::testing
