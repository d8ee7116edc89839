// Signed times in a group's log are the signer's claim: each reader checks them against its own clock
// (the test's), when it could have met the entry, and against what the entry follows. Alice owns a
// group with Bob in it; Mallory is an outsider, or a member where the case makes her one, and can
// write any relay row. Each case forges, re-dates or moves one row or signed entry, then checks what
// the honest members see afterwards.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

#include <functional>

#include "crypto/base64.h"
#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "group_fixture.h"
#include "groups/group_log.h"
#include "groups/group_state.h"
#include "groups/group_sync.h"
#include "store/database.h"
#include "store/joined_transaction.h"
#include "system/account.h"

namespace corvane::core::testing {
namespace {

constexpr int64_t kHourMs = 3600LL * 1000;
constexpr int64_t kDayMs = 24 * kHourMs;
// Someone with no account: a change that lets them in shows in every member list.
constexpr const char* kNobody = "nobody-at-all";
// What the actor of a change that another one was put in place of is told.
constexpr const char* kMalloryInvitedNobody = "*Mallory invited nobody-a to the group";
constexpr const char* kToldNotKept =
    "*A change you made to the group was not kept: another change was put in its place. Please make it "
    "again.";

class GroupTimes : public GroupFixture {
protected:
    GroupTimes() : GroupFixture({.bobReadsMallorysJoin = true}) {}

    // Moves the clock on, then lets every honest member look at the log at the new time.
    void passTime(int64_t ms) {
        clock->advanceMs(ms);
        for (Party* p : {alice.get(), bob.get()}) {
            settleAll(*p);
        }
    }

    // The highest number in the relay's log, of the rows `where` names.
    int64_t lastLogId(const std::string& where = "") {
        Statement st(relayDb(), "SELECT MAX(id) FROM group_log" + where);
        st.step();
        return st.integer(0);
    }
    // Moves the log row numbered `id` to the number after `last` and writes in its place Mallory's
    // signed invitation of nobody, following `before`.
    void putMallorysChangeInPlaceOf(int64_t id, int64_t last, const GroupState& before) {
        Statement(relayDb(), "UPDATE group_log SET id = " + std::to_string(last + 1) +
                                 " WHERE id = " + std::to_string(id))
            .run();
        insertEntry(mallory->id, 0, "change",
                    signChange(*mallory, account(*mallory), sgid, "invite", {{"user", kNobody}},
                               before.seq + 1, before.head, clock->nowMs()),
                    0, id);
    }
    // The chain as a device that never read the group derives it from the log's start, by the test's
    // clock.
    GroupState fromScratch() {
        GroupState state;
        state.serverGroupId = sgid;
        for (const auto& e : logOf(*alice).entries(sgid, 0, 0, 1'000'000, true)) {
            GroupLog::advance(state, e, ReadWindow::at(clock->nowMs()));
        }
        return state;
    }
    // Entries kept refused, changes by their digest.
    int64_t refusalsKept(Party& p) {
        Statement st(account(p).database(),
                     "SELECT (SELECT COUNT(*) FROM local_group_refused)"
                     " + (SELECT COUNT(*) FROM local_group_refused_changes)");
        st.step();
        return st.integer(0);
    }
    // How often `p` shows that a change of its own was not kept.
    int64_t toldNotKept(Party& p) {
        const auto t = texts(p);
        return std::count(t.begin(), t.end(), kToldNotKept);
    }
};

// What the honest members see: the same for Alice and Bob.
struct Seen {
    std::map<std::string, std::string> members;
    std::vector<std::string> texts;
    std::string name;
    // Entries each of them refused for a time ahead of its own clock alone, and keeps refused.
    int64_t refusals = 0;
};

TEST_F(GroupTimes, NoForgedTimeOrChainPlaceChangesWhatTheMembersSee) {
    struct Case {
        const char* name;
        bool malloryMember;
        // Forges, and adds to `expected` what the honest steps inside the case change.
        std::function<void(Seen& expected)> forge;
    };
    const auto add = [](Seen& s, std::initializer_list<std::string> texts) {
        s.texts.insert(s.texts.end(), texts);
        std::sort(s.texts.begin(), s.texts.end());
    };
    const auto slowModeNote = "*Alice enabled slow mode (60 minutes per message)";
    // Alice renames the group: a change every reader finds before what is forged after it.
    const auto rename = [&](Seen& expected) {
        data(*alice, "chat.updateGroupInfo",
             nlohmann::json{{"local_group_id", group}, {"group_name", "Later"}});
        expected.name = "Later";
        add(expected, {"*Alice changed the group name to Later"});
        passTime(1000);
    };
    const std::vector<Case> cases = {
        // The controls: entries written straight in the way a member's own core writes them are read.
        {"a member's message dated now (control)", true,
         [&](Seen& expected) {
             forgeText(*mallory, "control", clock->nowMs());
             add(expected, {"control"});
         }},
        {"a member's message dated a minute back, in the slack (control)", true,
         [&](Seen& expected) {
             passTime(kHourMs);
             forgeText(*mallory, "a minute back", clock->nowMs() - 60'000);
             add(expected, {"a minute back"});
         }},
        {"a member's messages backdated an hour apart past a one-hour slow mode, before the last change",
         true,
         [&](Seen& expected) {
             data(*alice, "chat.setGroupSlowMode",
                  nlohmann::json{{"local_group_id", group}, {"interval_seconds", 3600}});
             add(expected, {slowModeNote});
             passTime(10 * kHourMs);
             rename(expected);
             for (int h = 3; h >= 1; --h) {
                 forgeText(*mallory, "backdated " + std::to_string(h), clock->nowMs() - h * kHourMs);
             }
         }},
        {"a member's twelve messages written in a second right after a 10-second slow mode, dated 10 s "
         "apart from the floor",
         true,
         [&](Seen& expected) {
             data(*alice, "chat.setGroupSlowMode",
                  nlohmann::json{{"local_group_id", group}, {"interval_seconds", 10}});
             add(expected, {"*Alice enabled slow mode (10 seconds per message)"});
             passTime(100);
             const int64_t floor = logOf(*mallory).head(sgid).time - kSignedTimeSlackMs;
             for (int i = 0; i < 12; ++i) {
                 forgeText(*mallory, "burst " + std::to_string(i), floor + i * 10'000);
                 clock->advanceMs(80);
             }
             // The first counts from the change it follows: the rest fall inside its interval.
             add(expected, {"burst 0"});
         }},
        {"a member's message under slow mode dated ahead of the clock", true,
         [&](Seen& expected) {
             data(*alice, "chat.setGroupSlowMode",
                  nlohmann::json{{"local_group_id", group}, {"interval_seconds", 3600}});
             add(expected, {slowModeNote});
             forgeText(*mallory, "from the future", clock->nowMs() + kHourMs);
             expected.refusals = 1;
         }},
        {"an outsider's join after the link expired, dated at the link or at the later last change", false,
         [&](Seen& expected) {
             ASSERT_EQ(call(*alice, "chat.createInviteLink",
                            nlohmann::json{{"local_group_id", group},
                                           {"link_type", "open"},
                                           {"expiry_seconds", 86400}})["code"],
                       0);
             const auto head = logOf(*alice).head(sgid);
             ASSERT_EQ(head.links.size(), 1u);
             passTime(2 * kDayMs);
             rename(expected);
             forgeChange(*mallory, "join_link", {{"link_id", head.links.begin()->first}}, head.time);
             forgeChange(*mallory, "join_link", {{"link_id", head.links.begin()->first}},
                         logOf(*alice).head(sgid).time);
         }},
        {"an outsider's join dated at the link's making, a day after it expired, in a quiet log", false,
         [&](Seen&) {
             ASSERT_EQ(call(*alice, "chat.createInviteLink",
                            nlohmann::json{{"local_group_id", group},
                                           {"link_type", "open"},
                                           {"expiry_seconds", 86400}})["code"],
                       0);
             const auto head = logOf(*alice).head(sgid);
             ASSERT_EQ(head.links.size(), 1u);
             // Alice's device looks as the day passes, and again a day later.
             passTime(kDayMs + 1000);
             passTime(kDayMs);
             forgeChange(*mallory, "join_link", {{"link_id", head.links.begin()->first}}, head.time);
         }},
        {"a member's change dated a year ahead", true,
         [&](Seen& expected) {
             forgeChange(*mallory, "invite", {{"user", kNobody}}, clock->nowMs() + 365 * kDayMs);
             expected.refusals = 1;
         }},
        {"an outsider's self-signed changes dated a year ahead or at 0", false,
         [&](Seen&) {
             for (int i = 0; i < 20; ++i) {
                 forgeChange(*mallory, "invite", {{"user", kNobody}},
                             i % 2 ? clock->nowMs() + 365 * kDayMs : 0);
             }
         }},
        {"a member's invitation dated at the last change, after a quiet spell", true,
         [&](Seen& expected) {
             passTime(3 * 60'000);
             forgeChange(*mallory, "invite", {{"user", kNobody}}, logOf(*mallory).head(sgid).time);
             // Nothing in the log says when it was written: every reader takes it alike.
             expected.members[kNobody] = "member";
             add(expected, {kMalloryInvitedNobody});
         }},
        {"a member's message dated before she joined, past the slack", true,
         [&](Seen&) {
             const auto joined = logOf(*mallory).head(sgid).members.at(mallory->id).joinTime;
             passTime(kHourMs);
             forgeText(*mallory, "before joining", joined - kSignedTimeSlackMs - 1000);
         }},
        {"a member's change dated a day back, after a quiet day and a change", true,
         [&](Seen& expected) {
             passTime(2 * kDayMs);
             rename(expected);
             forgeChange(*mallory, "invite", {{"user", kNobody}}, clock->nowMs() - kDayMs);
         }},
        {"a recall dated a second after its message, written an hour later after a change", true,
         [&](Seen& expected) {
             sendText(*mallory, localIdOn(*mallory), "keep me");
             settleAll(*alice);
             settleAll(*bob);
             add(expected, {"keep me"});
             const auto sent = messages(*mallory)[0];
             ASSERT_EQ(nlohmann::json::parse(sent["content"].get<std::string>())["text"], "keep me");
             const int64_t at = sent["timestamp"].get<int64_t>() + 1000;
             passTime(kHourMs);
             rename(expected);
             forgeEntry(*mallory, "recall", {{"client_message_id", sent["client_message_id"]}}, at, at);
         }},
        // The chain: each change names the number after the last accepted one, that one's digest,
        // and a time not before it.
        {"a member's change that skips a number", true,
         [&](Seen&) {
             const auto head = logOf(*mallory).head(sgid);
             insertEntry(mallory->id, 0, "change",
                         signChange(*mallory, account(*mallory), sgid, "invite", {{"user", kNobody}},
                                    head.seq + 2, head.head, clock->nowMs()));
         }},
        {"a member's change that names another previous change", true,
         [&](Seen&) {
             const auto head = logOf(*mallory).head(sgid);
             const auto before = logOf(*mallory).stateBefore(sgid, lastLogId(" WHERE kind = 'change'"));
             ASSERT_NE(before.head, head.head);
             insertEntry(mallory->id, 0, "change",
                         signChange(*mallory, account(*mallory), sgid, "invite", {{"user", kNobody}},
                                    head.seq + 1, before.head, clock->nowMs()));
         }},
        {"a member's change dated before the change it follows", true,
         [&](Seen& expected) {
             clock->advanceMs(60'000);
             data(*alice, "chat.updateGroupInfo",
                  nlohmann::json{{"local_group_id", group}, {"group_name", "Renamed"}});
             expected.name = "Renamed";
             add(expected, {"*Alice changed the group name to Renamed"});
             passTime(1000);
             // Inside the time the readers allow, but before Alice's rename.
             forgeChange(*mallory, "invite", {{"user", kNobody}}, logOf(*mallory).head(sgid).time - 30'000);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.malloryMember) {
            addMallory();
        }
        Seen expected;
        expected.members = membersOn(*alice);
        expected.texts = texts(*alice);
        expected.name = data(*alice, "storage.getGroupPageInfo", group)["group_info"]["name"];
        c.forge(expected);
        clock->advanceMs(1);
        for (Party* p : {alice.get(), bob.get()}) {
            settleAll(*p);
            EXPECT_EQ(refusalsKept(*p), expected.refusals) << p->id;
            EXPECT_EQ(membersOn(*p), expected.members) << p->id;
            EXPECT_EQ(texts(*p), expected.texts) << p->id;
            EXPECT_EQ(data(*p, "storage.getGroupPageInfo", localIdOn(*p))["group_info"]["name"],
                      expected.name);
            // Reading the history again keeps the verdicts of the first reading.
            ASSERT_EQ(call(*p, "chat.pullGroupMessagesBefore",
                           nlohmann::json{{"local_group_id", localIdOn(*p)}, {"limit", 200}})["code"],
                      0);
            EXPECT_EQ(texts(*p), expected.texts) << p->id << " after the history was read again";
        }
        // A device reading the log from its start ends on the same chain and members.
        const auto watched = logOf(*alice).reading(sgid);
        const auto fresh = fromScratch();
        EXPECT_EQ(fresh.seq, watched.seq);
        EXPECT_EQ(fresh.head, watched.head);
        EXPECT_EQ(fresh.joinedIds(), watched.joinedIds());
        // The log still works for the honest members afterwards, and a fresh link still lets one in.
        sendText(*alice, group, "still here");
        settleAll(*bob);
        EXPECT_EQ(texts(*bob), [&] {
            auto t = expected.texts;
            t.push_back("still here");
            std::sort(t.begin(), t.end());
            return t;
        }());
    }
}

// A message shows the time its sender signed, never the relay row's: a row re-dated to 2000 moves
// nothing on the screens.
TEST_F(GroupTimes, AMessageShowsItsSignedTimeNotTheRelayRows) {
    int64_t signedAt = 0;
    {
        // Read by a reading that began before it was signed, as a background round slow on a loaded
        // machine reads it: the time shown is still the signed one.
        const auto held = alice->core->holdMailbox();
        GroupSync reading(alice->core->context(), alice->core->context().account());
        clock->advanceMs(1);
        signedAt = clock->nowMs();
        forgeText(*bob, "re-dated", signedAt, 946'684'800'000);
        reading.pollRound();
    }
    settleAll(*alice);
    const auto list = messages(*alice);
    ASSERT_EQ(nlohmann::json::parse(list[0]["content"].get<std::string>())["text"], "re-dated");
    EXPECT_EQ(list[0]["timestamp"], signedAt);
    // A change's system message, its row re-dated too.
    data(*alice, "chat.updateGroupInfo",
         nlohmann::json{{"local_group_id", group}, {"group_name", "Renamed"}});
    Statement(relayDb(), "UPDATE group_log SET created_at = 946684800000").run();
    clock->advanceMs(1);
    settleAll(*bob);
    for (const auto& m : messages(*bob)) {
        EXPECT_GE(m["timestamp"].get<int64_t>(), signedAt - 60'000) << m.dump();
        EXPECT_LE(m["timestamp"].get<int64_t>(), clock->nowMs()) << m.dump();
    }
}

// A vote after a timed poll's close is judged by the log alone, so that Alice, the owner, and Bob,
// who was away, count alike. Once Alice's device has seen the close, it signs the close into the log,
// and a vote written after that counts for nobody, whatever time it names. With nobody looking, one
// signed before the close counts unless the log holds a change after the close that it is dated
// before; one signed after the close never counts.
TEST_F(GroupTimes, AVoteAfterTheCloseCountsAlikeForEveryReader) {
    struct Case {
        const char* what;
        int64_t signedAfterSent;  // the vote's signed time, after the poll's
        int64_t aliceLooksAfter;  // Alice's device looks this long after the close (0: not at all)
        bool changeAfterClose;    // Alice renames the group after the close, before the vote
        int64_t writtenAfterClose;
        int64_t total;
    };
    const std::vector<Case> cases = {
        {"signed before the close, written an hour after it, nobody looking", 1000, 0, false, kHourMs, 2},
        {"signed before the close, written an hour after Alice saw it", 1000, 5 * 60'000, false, kHourMs, 1},
        {"signed a second before the close, written just under two minutes after Alice saw it",
         kHourMs - 1000, 1000, false, kSignedTimeSlackMs - 1000, 1},
        {"signed before the close, written after a later change", 1000, 0, true, kHourMs, 1},
        {"signed after the close", kHourMs + 1000, 0, false, kHourMs, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        addMallory();
        const int64_t sentAt = clock->nowMs();
        const int64_t closeAt = sentAt + kHourMs;
        const auto pollId = sendPoll("public", closeAt);
        ASSERT_FALSE(pollId.empty());
        clock->advanceMs(60'000);
        ASSERT_EQ(call(*bob, "poll.vote",
                       nlohmann::json{{"local_group_id", localIdOn(*bob)},
                                      {"sender_id", alice->id},
                                      {"poll_id", pollId},
                                      {"option_index", 0}})["code"],
                  0);
        settleAll(*alice);
        settleAll(*bob);
        restart(*bob, [&] {
            // Alice's device looks only where the case says: her poller waits meanwhile.
            auto held = std::make_optional(alice->core->holdMailbox());
            clock->advanceMs(closeAt - clock->nowMs());
            if (c.aliceLooksAfter != 0) {
                clock->advanceMs(c.aliceLooksAfter);
                held.reset();
                settleAll(*alice);
                held.emplace(alice->core->holdMailbox());
            }
            if (c.changeAfterClose) {
                data(*alice, "chat.updateGroupInfo",
                     nlohmann::json{{"local_group_id", group}, {"group_name", "Later"}});
            }
            clock->advanceMs(closeAt + c.writtenAfterClose - clock->nowMs());
            forgeEntry(*mallory, "vote",
                       {{"poll_sender_id", alice->id}, {"poll_id", pollId}, {"option_index", 1}},
                       sentAt + c.signedAfterSent);
        });
        clock->advanceMs(1);
        for (Party* p : {alice.get(), bob.get()}) {
            settleAll(*p);
            const auto detail =
                data(*p, "poll.getDetail", nlohmann::json{{"sender_id", alice->id}, {"poll_id", pollId}});
            EXPECT_EQ(detail["total_votes"], c.total) << p->id << " " << detail.dump();
        }
    }
}

// The relay's note of a member's last send is the relay's row: dated a year ahead, it does not keep
// her waiting past the group's interval.
TEST_F(GroupTimes, ASlowModeNoteDatedAheadHoldsNoMemberBack) {
    data(*alice, "chat.setGroupSlowMode",
         nlohmann::json{{"local_group_id", group}, {"interval_seconds", 60}});
    settleAll(*bob);
    sendText(*bob, localIdOn(*bob), "one");
    Statement(relayDb(),
              "UPDATE group_members SET last_send_time = " + std::to_string(clock->nowMs() + 365 * kDayMs) +
                  " WHERE user_id = '" + bob->id + "'")
        .run();
    clock->advanceMs(61'000);
    sendText(*bob, localIdOn(*bob), "two");
    settleAll(*alice);
    const auto t = texts(*alice);
    EXPECT_EQ(std::count(t.begin(), t.end(), "two"), 1);
}

// Bob, away, and Alice, who watched, take the same changes: an invitation dated at the log's last
// change after a quiet spell is taken by both, and a device reading the log from its start ends on
// their chain, so Alice's later changes still fit every chain and a message after them is read by all.
// What Bob refused for a time ahead of his clock alone stays refused after a restart.
TEST_F(GroupTimes, AReaderAwayAndOneWhoWatchedTakeTheSameChanges) {
    addMallory();
    restart(*bob, [&] {
        clock->advanceMs(3 * 60'000);
        settleAll(*alice);
        forgeChange(*mallory, "invite", {{"user", kNobody}}, logOf(*mallory).head(sgid).time);
        forgeChange(*mallory, "invite", {{"user", "nobody-ahead"}}, clock->nowMs() + kDayMs);
        clock->advanceMs(1);
        settleAll(*alice);
    });
    ASSERT_EQ(call(*alice, "chat.updateGroupInfo",
                   nlohmann::json{{"local_group_id", group}, {"group_name", "After"}})["code"],
              0);
    sendText(*alice, group, "after the invitation");
    settleAll(*bob);
    settleAll(*mallory);
    for (Party* p : {alice.get(), bob.get(), mallory.get()}) {
        EXPECT_EQ(membersOn(*p).count(kNobody), 1u) << p->id;
        EXPECT_EQ(data(*p, "storage.getGroupPageInfo", localIdOn(*p))["group_info"]["name"], "After")
            << p->id;
        const auto t = texts(*p);
        EXPECT_EQ(std::count(t.begin(), t.end(), "after the invitation"), 1) << p->id;
    }
    const auto watched = logOf(*alice).reading(sgid);
    EXPECT_EQ(logOf(*bob).reading(sgid).head, watched.head);
    EXPECT_EQ(fromScratch().head, watched.head);
    // The change dated a day ahead was refused by both; a day later, Bob's verdict outlives his core.
    EXPECT_EQ(refusalsKept(*alice), 1);
    EXPECT_EQ(refusalsKept(*bob), 1);
    restart(*bob, [&] { clock->advanceMs(2 * kDayMs); });
    ASSERT_EQ(call(*bob, "chat.pullGroupMessagesBefore",
                   nlohmann::json{{"local_group_id", localIdOn(*bob)}, {"limit", 200}})["code"],
              0);
    EXPECT_EQ(data(*bob, "storage.getGroupPageInfo", localIdOn(*bob))["group_info"]["name"], "After");
    EXPECT_EQ(logOf(*bob).head(sgid).head, watched.head);
    EXPECT_EQ(membersOn(*bob).count("nobody-ahead"), 0u);
}

// A member's change is moved to a later place in the log and Mallory's valid change put where it
// was: every member keeps the same chain, and Bob, whose call had succeeded, is told that his was not
// kept. Alice's change moved so is the one every member keeps at its place, and she is told nothing.
// Nothing is said when nothing was moved.
TEST_F(GroupTimes, TheActorIsToldWhenAChangeOfHersWasPutOutOfPlace) {
    struct Case {
        const char* what;
        bool byOwner;
    };
    for (const auto& c : {Case{"a member's invitation", false}, Case{"the owner's rename", true}}) {
        SCOPED_TRACE(c.what);
        reset();
        addMallory();
        ASSERT_EQ(call(*alice, "chat.updateGroupInfo",
                       nlohmann::json{{"local_group_id", group}, {"group_name", "Honest"}})["code"],
                  0);
        for (Party* p : {alice.get(), bob.get()}) {
            settleAll(*p);
            EXPECT_EQ(toldNotKept(*p), 0);
        }
        Party& actor = c.byOwner ? *alice : *bob;
        {
            // The actor's core writes the change as the call would; the move lands before it reads it
            // back.
            JoinedTransaction tx(relayDb(), account(actor).database());
            const auto before = logOf(actor).head(sgid);
            if (c.byOwner) {
                logOf(actor).change(sgid, "info", {{"name", "Renamed"}});
            } else {
                logOf(actor).change(sgid, "invite", {{"user", "bobs-guest"}});
            }
            const auto id = lastLogId();
            putMallorysChangeInPlaceOf(id, id, before);
            tx.commit();
        }
        clock->advanceMs(1);
        for (Party* p : {alice.get(), bob.get()}) {
            settleAll(*p);
            EXPECT_EQ(data(*p, "storage.getGroupPageInfo", localIdOn(*p))["group_info"]["name"],
                      c.byOwner ? "Renamed" : "Honest");
            EXPECT_EQ(membersOn(*p).count(kNobody), c.byOwner ? 0u : 1u);
            EXPECT_EQ(membersOn(*p).count("bobs-guest"), 0u);
            EXPECT_EQ(toldNotKept(*p), p == &actor && !c.byOwner ? 1 : 0) << p->id;
        }
        // A second reading tells no more.
        sendText(*alice, group, "again");
        settleAll(actor);
        EXPECT_EQ(toldNotKept(actor), c.byOwner ? 0 : 1);
    }
}

// The same move of Alice's change after her own core had read it back, as her call does, while Bob had
// not yet: Bob meets Mallory's change first, then Alice's at the same place, which outranks it; Alice
// is told nothing.
TEST_F(GroupTimes, AnOwnersChangeSheReadBackStaysWhenPutOutOfPlace) {
    addMallory();
    {
        auto held = bob->core->holdMailbox();
        ASSERT_EQ(call(*alice, "chat.updateGroupInfo",
                       nlohmann::json{{"local_group_id", group}, {"group_name", "Renamed"}})["code"],
                  0);
        JoinedTransaction tx(relayDb(), account(*mallory).database());
        const auto id = lastLogId(" WHERE kind = 'change'");
        const auto last = lastLogId();
        const auto before = logOf(*mallory).stateBefore(sgid, id);
        putMallorysChangeInPlaceOf(id, last, before);
        tx.commit();
    }
    clock->advanceMs(1);
    settleAll(*bob);
    settleAll(*alice);
    EXPECT_EQ(data(*bob, "storage.getGroupPageInfo", localIdOn(*bob))["group_info"]["name"], "Renamed");
    EXPECT_EQ(membersOn(*bob).count(kNobody), 0u);
    EXPECT_EQ(toldNotKept(*bob), 0);
    EXPECT_EQ(toldNotKept(*alice), 0);
    sendText(*alice, group, "again");
    settleAll(*alice);
    EXPECT_EQ(toldNotKept(*alice), 0);
}

// Alice's core makes her change while one of its readings (a poll round) is under way: the reading had
// taken her list of own changes before the change was kept, and reads its entry after. It still meets
// the change there, so when Mallory's change is written over its row, Alice's device writes hers
// again, and Bob keeps hers.
TEST_F(GroupTimes, AnOwnersChangeAReadingUnderWayMetIsWrittenAgainWhenItsRowIsTaken) {
    addMallory();
    settleAll(*alice);
    {
        auto heldAlice = alice->core->holdMailbox();
        auto heldBob = bob->core->holdMailbox();
        // Her change as her call writes it (its entry and her record of it, together), kept through
        // connections of its own at the reading's first look at the log after it took the list.
        const auto before = logOf(*alice).head(sgid);
        const auto body = signGroupChange(account(*alice).identity(), before, "info", {{"name", "Renamed"}},
                                          clock->nowMs());
        const auto signedChange = readGroupChange(GroupEntry{0, sgid, alice->id, 0, "change", body, 0});
        ASSERT_TRUE(signedChange.has_value());
        struct Hook {
            std::function<void()> write;
            bool listed = false;
        } hook;
        hook.write = [&] {
            Database relayWriter(relayDb().path());
            {
                Transaction tx(relayWriter);
                appendLogEntry(relayWriter, clock->nowMs(), sgid, alice->id, 0, "change", body);
                tx.commit();
            }
            Database accountWriter(account(*alice).database().path());
            Statement(accountWriter,
                      "INSERT INTO local_group_own_changes (server_group_id, seq, digest, op, body)"
                      " VALUES (?1, ?2, ?3, 'info', ?4)")
                .bind(1, sgid)
                .bind(2, signedChange->seq)
                .bind(3, signedChange->digest)
                .bindBlob(4, body)
                .run();
        };
        const auto onAccount = [](unsigned, void* ctx, void* stmt, void*) {
            if (std::string_view(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)))
                    .find("FROM local_group_own_changes") != std::string_view::npos) {
                static_cast<Hook*>(ctx)->listed = true;
            }
            return 0;
        };
        const auto onRelay = [](unsigned, void* ctx, void* stmt, void*) {
            auto& h = *static_cast<Hook*>(ctx);
            if (h.listed && h.write &&
                std::string_view(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))).find("FROM group_log") !=
                    std::string_view::npos) {
                auto write = std::move(h.write);
                h.write = nullptr;
                write();
            }
            return 0;
        };
        sqlite3_trace_v2(account(*alice).database().handle(), SQLITE_TRACE_STMT, onAccount, &hook);
        sqlite3_trace_v2(relayDb().handle(), SQLITE_TRACE_STMT, onRelay, &hook);
        GroupSync reading(alice->core->context(), alice->core->context().account());
        reading.catchUp(sgid);
        sqlite3_trace_v2(account(*alice).database().handle(), 0, nullptr, nullptr);
        sqlite3_trace_v2(relayDb().handle(), 0, nullptr, nullptr);
        ASSERT_FALSE(hook.write) << "the change was not made during the reading";
        // The call's own read-back comes after it, and finds nothing new.
        GroupSync(alice->core->context(), alice->core->context().account()).refresh(sgid);

        Statement(relayDb(), "UPDATE group_log SET sender_id = ?2, body = ?3 WHERE id = ?1")
            .bind(1, lastLogId())
            .bind(2, mallory->id)
            .bindBlob(3, signChange(*mallory, account(*mallory), sgid, "invite", {{"user", kNobody}},
                                    before.seq + 1, before.head, clock->nowMs()))
            .run();
        insertEntry(mallory->id, 0, "noise", {1});
    }
    clock->advanceMs(1);
    settleAll(*alice);
    settleAll(*bob);
    EXPECT_EQ(membersOn(*bob).count(kNobody), 0u);
    EXPECT_EQ(data(*bob, "storage.getGroupPageInfo", localIdOn(*bob))["group_info"]["name"], "Renamed");
    EXPECT_EQ(toldNotKept(*alice), 0);
}

// Alice bans Mallory, then sets slow mode; once Alice's device has met both, Mallory rewrites the ban's
// row with a valid change of her own at that place. Alice's device writes the ban again, however many
// of her changes it met after it; Bob, away meanwhile, ends on Alice's chain and seals no epoch key to
// Mallory: she never reads his post.
TEST_F(GroupTimes, ABanRewrittenAfterALaterChangeIsWrittenAgainAndReachesNoBannedMember) {
    addMallory();
    int64_t banId = 0;
    int64_t banTime = 0;
    restart(*bob, [&] {
        ASSERT_EQ(call(*alice, "storage.http.removeMember",
                       nlohmann::json{{"local_group_id", group},
                                      {"member_user_ids", {mallory->id}},
                                      {"permanent_ban", true}})["code"],
                  0);
        banId = lastLogId(" WHERE kind = 'change'");
        banTime = clock->nowMs();
        clock->advanceMs(1000);
        data(*alice, "chat.setGroupSlowMode",
             nlohmann::json{{"local_group_id", group}, {"interval_seconds", 60}});
        settleAll(*alice);
        const auto before = logOf(*mallory).stateBefore(sgid, banId);
        Statement(relayDb(), "UPDATE group_log SET sender_id = ?2, body = ?3 WHERE id = ?1")
            .bind(1, banId)
            .bind(2, mallory->id)
            .bindBlob(3, signChange(*mallory, account(*mallory), sgid, "invite", {{"user", kNobody}},
                                    before.seq + 1, before.head, clock->nowMs()))
            .run();
        insertEntry(mallory->id, 0, "noise", {1});
        clock->advanceMs(1);
        settleAll(*alice);
    });
    EXPECT_EQ(toldNotKept(*alice), 0);
    EXPECT_EQ(toldNotKept(*bob), 0);
    EXPECT_EQ(membersOn(*bob).count(mallory->id), 0u);
    const auto sent = call(*bob, "net.sendPlainTextChat",
                           nlohmann::json{{"chat_id", localIdOn(*bob)},
                                          {"chat_type", "G"},
                                          {"text", "for members only"},
                                          {"content_type", "text"}});
    clock->advanceMs(1);
    settleAll(*mallory);
    settleAll(*alice);
    EXPECT_EQ(sent["code"], 0) << sent.dump();
    const auto m = texts(*mallory);
    EXPECT_EQ(std::count(m.begin(), m.end(), "for members only"), 0);
    // No epoch Bob started after the ban holds a key for her.
    EXPECT_EQ(keysSealedTo(*mallory, *bob, banTime), 0);
    sendText(*alice, group, "again");
    settleAll(*alice);
    EXPECT_EQ(toldNotKept(*alice), 0);
}

// A relay writer bends the kind of the row holding Alice's last met change for a moment, and adds a
// row so that her device reads again: no other change holds its place, so she is told nothing, then
// or after the row is put back.
TEST_F(GroupTimes, AChangeRowBentForAMomentTellsNothing) {
    addMallory();
    ASSERT_EQ(call(*alice, "chat.updateGroupInfo",
                   nlohmann::json{{"local_group_id", group}, {"group_name", "Kept"}})["code"],
              0);
    clock->advanceMs(1000);
    data(*alice, "chat.setGroupSlowMode",
         nlohmann::json{{"local_group_id", group}, {"interval_seconds", 60}});
    const auto id = lastLogId(" WHERE kind = 'change'");
    settleAll(*alice);
    for (const char* kind : {"message", "change"}) {
        Statement(relayDb(), "UPDATE group_log SET kind = ?2 WHERE id = ?1").bind(1, id).bind(2, kind).run();
        insertEntry(mallory->id, 0, "noise", {1});
        clock->advanceMs(1);
        settleAll(*alice);
        EXPECT_EQ(toldNotKept(*alice), 0) << kind;
    }
    settleAll(*bob);
    for (Party* p : {alice.get(), bob.get()}) {
        EXPECT_EQ(data(*p, "storage.getGroupPageInfo", localIdOn(*p))["group_info"]["name"], "Kept");
    }
}

// A call's read-back and a poll round can meet the same change of hers at once, and the slower of two
// readings can meet an earlier change after the other met a later one: neither drops what the other
// watches.
TEST_F(GroupTimes, TwoReadingsMeetingHerChangesKeepThemWatched) {
    auto held = alice->core->holdMailbox();
    auto log = logOf(*alice);
    const auto first = log.change(sgid, "info", {{"name", "One"}});
    const auto second = log.change(sgid, "info", {{"name", "Two"}});
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, int64_t>> meetings;  // (seq, entry id) in the order they land
    };
    const std::vector<Case> cases = {
        {"the same change twice", {{second.seq, second.throughId}, {second.seq, second.throughId}}},
        {"the earlier one after the later one",
         {{first.seq, first.throughId}, {second.seq, second.throughId}, {first.seq, first.throughId}}},
    };
    for (const auto& c : cases) {
        Statement(account(*alice).database(),
                  "UPDATE local_group_own_changes SET met_id = 0 WHERE server_group_id = ?1")
            .bind(1, sgid)
            .run();
        for (const auto& [seq, entryId] : c.meetings) {
            log.metOwnChange(sgid, seq, entryId);
        }
        const auto own = log.ownChanges(sgid);
        ASSERT_EQ(own.count(second.seq), 1u) << c.what;
        EXPECT_EQ(own.at(second.seq).metId, second.throughId) << c.what;
    }
}

}  // namespace
}  // namespace corvane::core::testing
