// Who decides a group's chain when two signed changes claim one place: the owner's and the admins'
// changes, never the last writer of a relay row. Alice owns a group with Bob in it; Mallory writes
// what each case lets her sign (as owner's second device, admin, plain member or outsider with a
// link) and can write any relay row. Carol, invited afterwards, reads the log from its start.
#include <gtest/gtest.h>
#include <sodium.h>

#include "crypto/base64.h"
#include "group_fixture.h"
#include "groups/group_log.h"
#include "groups/group_state.h"
#include "store/database.h"
#include "system/account.h"

namespace corvane::core::testing {
namespace {

constexpr int64_t kAnHourMs = 3600LL * 1000;
constexpr const char* kStranger = "a-stranger";

class GroupChain : public GroupFixture {
protected:
    GroupChain() : GroupFixture({.bobReadsMallorysJoin = true}) {}

    int64_t lastChangeId() {
        Statement st(relayDb(), "SELECT MAX(id) FROM group_log WHERE kind = 'change'");
        st.step();
        return st.integer(0);
    }
    // Something new in the log, so that every device reads it again.
    void noise() {
        insertEntry(mallory->id, 0, "noise", {1});
        clock->advanceMs(1);
    }
    int64_t trySend(Party& p, const std::string& text) {
        const auto reply = call(
            p, "net.sendPlainTextChat",
            nlohmann::json{
                {"chat_id", localIdOn(p)}, {"chat_type", "G"}, {"text", text}, {"content_type", "text"}});
        clock->advanceMs(1);
        return reply["code"].get<int64_t>();
    }
    bool reads(Party& p, const std::string& text) {
        settleAll(p);
        const auto t = texts(p);
        return std::count(t.begin(), t.end(), text) != 0;
    }
    void rename(const std::string& name) {
        const auto reply = call(*alice, "chat.updateGroupInfo",
                                nlohmann::json{{"local_group_id", group}, {"group_name", name}});
        ASSERT_EQ(reply["code"], 0) << reply.dump();
        clock->advanceMs(1);
    }
    std::string nameOn(Party& p) { return pageInfo(p)["group_info"]["name"].get<std::string>(); }
    // Entries `p` keeps refused for a time ahead of its clock, in either table that keeps them.
    int64_t refusalsKept(Party& p) {
        int64_t kept = 0;
        for (const char* table : {"local_group_refused", "local_group_refused_places"}) {
            Statement has(account(p).database(), "SELECT 1 FROM sqlite_master WHERE name = ?1");
            if (has.bind(1, table).step()) {
                Statement st(account(p).database(), std::string("SELECT COUNT(*) FROM ") + table);
                st.step();
                kept += st.integer(0);
            }
        }
        return kept;
    }
    void inviteCarol() {
        carol = join("Carol");
        befriend(*alice, *carol);
        ASSERT_EQ(call(*alice, "chat.inviteMember",
                       nlohmann::json{{"local_group_id", group}, {"invitee_user_id", carol->id}})["code"],
                  0);
        clock->advanceMs(1);
        settleAll(*carol);
    }

    std::unique_ptr<Party> carol;
};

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
        EXPECT_EQ(trySend(*carol, "from carol"), 0);
        EXPECT_TRUE(reads(*bob, "from carol"));
        EXPECT_EQ(trySend(*bob, "from bob"), 0);
        EXPECT_TRUE(reads(*carol, "from bob"));
        EXPECT_TRUE(reads(*alice, "from bob"));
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

// Mallory, a member, writes hundreds of rotations dated ahead at one place: each member keeps one
// note of it, the place goes to Alice's change, and once they are no longer ahead neither the
// members nor Carol, from the log's start, take any of them.
TEST_F(GroupChain, ManyChangesRefusedAtOnePlaceLeaveOneNote) {
    addMallory();
    const auto head = logOf(*mallory).head(sgid);
    for (int i = 0; i < 300; ++i) {
        std::array<uint8_t, 32> key{};
        randombytes_buf(key.data(), key.size());
        insertEntry(mallory->id, 0, "change",
                    signChange(*mallory, account(*mallory), sgid, "rotate",
                               {{"epoch", head.epoch + 1}, {"key_hash", epochKeyHash(key)}}, head.seq + 1,
                               head.head, clock->nowMs() + kAnHourMs));
    }
    clock->advanceMs(1);
    settleAll(*alice);
    settleAll(*bob);
    for (Party* p : {alice.get(), bob.get()}) {
        EXPECT_EQ(refusalsKept(*p), 1) << p->id;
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

}  // namespace
}  // namespace corvane::core::testing
