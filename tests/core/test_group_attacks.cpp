// A hostile account on the relay can write any row there. Alice owns a group with Bob in it; Mallory
// is an outsider, or a member where the case makes her one. Each case forges one row or one signed
// entry as she could, then checks what the honest members see afterwards.
#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

#include "base/log.h"
#include "crypto/base64.h"
#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "group_fixture.h"
#include "groups/group_log.h"
#include "groups/group_state.h"
#include "polls/poll_ledger.h"
#include "polls/poll_ring.h"
#include "store/database.h"
#include "system/account.h"

namespace corvane::core::testing {
namespace {

// Fixture built on GroupFixture. newestFirst turns a party's messages into comparable strings.
// forgeMessage writes a signed, sealed message entry straight into the relay's group log, the way
// the given sender's core would.
class GroupAttacks : public GroupFixture {
protected:
    // The texts, newest first, and the system messages as "*" and their plain text.
    std::vector<std::string> newestFirst(Party& p) {
        std::vector<std::string> out;
        for (const auto& m : messages(p)) {
            // The content field is itself a JSON string and is parsed again. Messages of any other
            // content type, such as polls, are left out.
            const auto content = nlohmann::json::parse(m["content"].get<std::string>());
            if (m["content_type"] == "text") {
                out.push_back(content["text"]);
            } else if (m["content_type"] == "system") {
                // A leading "*" marks system messages, so a text with the same words is never
                // taken for one.
                out.push_back("*" + content["text"].get<std::string>());
            }
        }
        return out;
    }
    // A message sealed and signed as `sender` would, under `epoch` with `key`, written straight in.
    void forgeMessage(Party& sender, int64_t epoch, const std::array<uint8_t, 32>& key,
                      const std::string& text, int64_t sentAt, const std::string& kind = "message",
                      nlohmann::json content = nlohmann::json()) {
        // A null content means a plain text message. Any given content is sent as a system message
        // under the given kind; text then only feeds client_message_id.
        const std::string type = content.is_null() ? "text" : "system";
        if (content.is_null()) {
            content = {{"text", text}};
        }
        // client_message_id joins the send time and the text, so two forged messages clash only
        // when both are equal.
        forgeEntry(sender.id, &account(sender).identity(), epoch, key, kind,
                   {{"client_message_id", "forged" + std::to_string(sentAt) + text},
                    {"content_type", type},
                    {"content", content.dump()},
                    {"sent_at", sentAt}});
    }
};

// What the honest members see afterwards: the same for Alice and Bob.
struct Seen {
    // Compared as a whole map against the snapshot taken before each forgery.
    std::map<std::string, std::string> members;
    // In the form newestFirst gives; sorted before each comparison, since order within one instant
    // may vary.
    std::vector<std::string> texts;
    std::string name;
    int64_t slowMode = 0;
    std::string status;
};

// Each case resets the group and adds Mallory as a member only where the case says so. It then
// snapshots what Alice sees and runs the forgery. Afterwards Alice and Bob must both see that
// snapshot, changed only by the honest steps the case itself takes.
TEST_F(GroupAttacks, NoForgedRowOrEntryChangesWhatTheMembersSee) {
    struct Case {
        const char* name;
        std::function<void()> forge;
        bool malloryMember = false;
    };
    const std::vector<Case> cases = {
        // The control: an entry written straight in the way a member's own core writes it is read.
        {"a member's own message written straight in (control)",
         [&] {
             const auto epoch = epochNow();
             // The key here is a real key of the current epoch, so the readers must accept this
             // entry. This shows that the cases below fail for the part they forge, not for how
             // they are written.
             forgeMessage(*mallory, epoch, *keyOf(*mallory, epoch), "control", clock->nowMs());
         },
         true},
        {"the owner's own change written straight in (control change)",
         [&] {
             // Alice's own signed info change must rename the group and add its system message;
             // the adjustment below expects both.
             forgeChange(*alice, "info", {{"name", "Renamed"}});
         }},
        {"an outsider's own member row",
         [&] {
             // The raw row makes Mallory a joined owner. The expected members stay as before, so
             // the readers must not take membership from this table.
             Statement(
                 relayDb(),
                 "INSERT OR REPLACE INTO group_members (server_group_id, user_id, role, status, join_seq,"
                 " join_time, history_from) VALUES ('" +
                     sgid + "', '" + mallory->id + "', 'owner', 'joined', 99, 0, 0)")
                 .run();
         }},
        {"an outsider's signed invitation of herself",
         [&] {
             forgeChange(*mallory, "invite", {{"user", mallory->id}});
         }},
        {"an outsider's own next epoch, sealed to everyone",
         [&] {
             // forgeRotation seals a new epoch key to Alice, Bob and Mallory. A message under that
             // epoch must still not be shown, since she is no member.
             const auto next = forgeRotation(*mallory, {alice.get(), bob.get(), mallory.get()});
             forgeMessage(*mallory, next.epoch, next.key, "outsider under her own epoch", clock->nowMs());
         }},
        {"an outsider's message under the current epoch's number",
         [&] {
             std::array<uint8_t, 32> key{};
             forgeMessage(*mallory, epochNow(), key, "outsider", clock->nowMs());
         }},
        {"a member's own role row, then a removal of the owner",
         [&] {
             // Bob's row is raised to admin by SQL, and then he signs a removal and ban of Alice.
             // Neither part may change the members.
             Statement(relayDb(), "UPDATE group_members SET role = 'admin' WHERE user_id = '" + bob->id + "'")
                 .run();
             forgeChange(*bob, "remove", {{"users", {alice->id}}, {"ban", true}});
         }},
        {"a member promoting herself",
         [&] {
             // Mallory signs her own promotion. It must leave roles as they were, since she is an
             // ordinary member.
             forgeChange(*mallory, "set_admin", {{"user", mallory->id}, {"admin", true}});
         },
         true},
        {"a member renaming the group by its row and by a change",
         [&] {
             // Both the groups row, with its name and slow_mode_interval, and a signed info change
             // by member Mallory are tried. The name and slow mode must stay as before.
             Statement(relayDb(), "UPDATE groups SET name = 'Pwned', slow_mode_interval = 3600").run();
             forgeChange(*mallory, "info", {{"name", "Pwned"}});
         },
         true},
        {"a member turning on slow mode",
         [&] {
             forgeChange(*mallory, "slow_mode", {{"interval", 3600}});
         },
         true},
        {"a member disbanding", [&] { forgeChange(*mallory, "dismiss", nlohmann::json::object()); }, true},
        {"a member approving an outsider",
         [&] {
             // Bob is an ordinary member, and his approval of Mallory must not add her.
             forgeChange(*bob, "approve", {{"user", mallory->id}});
         }},
        {"an outsider joining by a link record she wrote herself",
         [&] {
             // The link row claims Alice as its creator, but it is written by SQL, and Mallory
             // then joins by its id.
             Statement(relayDb(),
                       "INSERT INTO group_links (link_id, server_group_id, creator_id, link_type, expire_at,"
                       " create_time) VALUES ('self', '" +
                           sgid + "', '" + alice->id + "', 'open', 0, 0)")
                 .run();
             forgeChange(*mallory, "join_link", {{"link_id", "self"}});
         }},
        {"an outsider joining by an expired link whose row she cleared",
         [&] {
             const auto link = data(
                 *alice, "chat.createInviteLink",
                 nlohmann::json{{"local_group_id", group}, {"link_type", "open"}, {"expiry_seconds", 86400}});
             // The link has lapsed by 1 ms when its row's expire_at is cleared to 0, and the join
             // by its id must still fail.
             clock->advanceMs(86400LL * 1000 + 1);
             Statement(relayDb(), "UPDATE group_links SET expire_at = 0").run();
             std::string id;
             {
                 Statement st(relayDb(),
                              "SELECT link_id FROM group_links WHERE creator_id = '" + alice->id + "'");
                 st.step();
                 id = st.text(0);
             }
             forgeChange(*mallory, "join_link", {{"link_id", id}});
         }},
        {"an earlier signed change written again",
         [&] {
             Statement st(relayDb(),
                          "SELECT sender_id, body FROM group_log WHERE server_group_id = ?1 AND kind = "
                          "'change' ORDER BY id LIMIT 1");
             st.bind(1, sgid);
             st.step();
             const auto sender = st.text(0);
             const auto body = st.blob(1);
             // The group's first change is read back and inserted again as a new change row.
             // Replaying a change must not apply it twice.
             st.reset();
             insertEntry(sender, 0, "change", body);
         }},
        {"a removed member's message under the epoch she still holds",
         [&] {
             const auto epoch = epochNow();
             // The key is read before the ban, so Mallory still holds the epoch that was current
             // when she was removed.
             const auto key = *keyOf(*mallory, epoch);
             data(
                 *alice, "storage.http.removeMember",
                 nlohmann::json{
                     {"local_group_id", group}, {"member_user_ids", {mallory->id}}, {"permanent_ban", true}});
             forgeMessage(*mallory, epoch, key, "after the ban", clock->nowMs());
         },
         true},
        {"the owner's change signed by an outsider",
         [&] {
             const auto head = logOf(*alice).head(sgid);
             // The entry carries the next seq, the current head and a time no earlier than the
             // head's, as Alice's would. It is signed with Mallory's account, though.
             insertEntry(alice->id, 0, "change",
                         signChange(*alice, account(*mallory), sgid, "info", {{"name", "Pwned"}},
                                    head.seq + 1, head.head, std::max(clock->nowMs(), head.time)));
         }},
        {"a removed member, banned, joining again by the owner's live open link",
         [&] {
             // An expiry of 0 is used here to make a live open link, unlike the lapsed link above.
             data(*alice, "chat.createInviteLink",
                  nlohmann::json{{"local_group_id", group}, {"link_type", "open"}, {"expiry_seconds", 0}});
             std::string id;
             {
                 Statement st(relayDb(),
                              "SELECT link_id FROM group_links WHERE creator_id = '" + alice->id + "'");
                 st.step();
                 id = st.text(0);
             }
             data(
                 *alice, "storage.http.removeMember",
                 nlohmann::json{
                     {"local_group_id", group}, {"member_user_ids", {mallory->id}}, {"permanent_ban", true}});
             settleAll();  // every reader is done with the ban first
             forgeChange(*mallory, "join_link", {{"link_id", id}});
         },
         true},
        {"a removed member, banned, invited again by a member",
         [&] {
             data(
                 *alice, "storage.http.removeMember",
                 nlohmann::json{
                     {"local_group_id", group}, {"member_user_ids", {mallory->id}}, {"permanent_ban", true}});
             settleAll();
             // Bob, an ordinary member, invites the banned Mallory back, and the invitation must
             // not restore her.
             forgeChange(*bob, "invite", {{"user", mallory->id}});
         },
         true},
        {"a member's system message naming the owner",
         [&] {
             const nlohmann::json note = {
                 {"text", "Alice removed Bob from the group"},
                 {"system_message_payload",
                  {{"plain_text", "Alice removed Bob from the group"},
                   {"l10n_key", "msgMembersRemoved"},
                   {"args", {{{"type", "user"}, {"text", "Alice"}, {"meta", {{"user_id", alice->id}}}}}}}}};
             const auto epoch = epochNow();
             // Both entries carry content_type "system" and a payload naming Alice as the remover.
             // One is written under kind "system" and the other under kind "message", and neither
             // may be shown.
             forgeMessage(*mallory, epoch, *keyOf(*mallory, epoch), "note", clock->nowMs(), "system", note);
             forgeMessage(*mallory, epoch, *keyOf(*mallory, epoch), "note2", clock->nowMs(), "message", note);
         },
         true},
        {"a member past slow mode with her last-send row cleared",
         [&] {
             data(*alice, "chat.setGroupSlowMode",
                  nlohmann::json{{"local_group_id", group}, {"interval_seconds", 60}});
             // Slow mode is set to 60 s, then Mallory sends one real message. After the relay's
             // last_send_time is cleared, the forged messages 1 s and one hour later must still be
             // refused by the readers themselves.
             sendText(*mallory, localIdOn(*mallory), "slow one");
             settleAll(*bob);
             settleAll(*alice);
             Statement(relayDb(), "UPDATE group_members SET last_send_time = 0").run();
             const auto epoch = epochNow();
             forgeMessage(*mallory, epoch, *keyOf(*mallory, epoch), "too soon", clock->nowMs() + 1000);
             forgeMessage(*mallory, epoch, *keyOf(*mallory, epoch), "from the future",
                          clock->nowMs() + 3600 * 1000);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.malloryMember) {
            addMallory();
        }
        settleAll(*bob);
        auto before = [&] {
            Seen s;
            s.members = membersOn(*alice);
            s.texts = newestFirst(*alice);
            const auto info = pageInfo(*alice)["group_info"];
            s.name = info["name"];
            s.slowMode = info["slow_mode_interval"];
            s.status = info["status"];
            return s;
        }();
        c.forge();
        clock->advanceMs(1);
        // What the honest steps inside a case changed.
        const std::string name = c.name;
        // "(control change)" does not contain "(control)", so each control case takes exactly one
        // of the first two adjustments.
        if (name.find("(control change)") != std::string::npos) {
            before.name = "Renamed";
            before.texts.insert(before.texts.begin(), "*Alice changed the group name to Renamed");
        }
        if (name.find("(control)") != std::string::npos) {
            before.texts.insert(before.texts.begin(), "control");
        }
        // Both removed-member cases lose Mallory from the members and gain Alice's removal notice.
        if (name.find("removed member") != std::string::npos) {
            before.members.erase(mallory->id);
            before.texts.insert(before.texts.begin(), "*Alice removed Mallory from the group");
        }
        if (name.find("last-send row") != std::string::npos) {
            before.slowMode = 60;
            before.texts.insert(before.texts.begin(), "*Alice enabled slow mode (1 minutes per message)");
            before.texts.insert(before.texts.begin(), "slow one");
        }
        for (Party* p : {alice.get(), bob.get()}) {
            settleAll(*p);
            EXPECT_EQ(membersOn(*p), before.members) << p->id;
            // What arrived, in any order: entries written in one instant may list either way.
            auto seen = newestFirst(*p);
            std::sort(seen.begin(), seen.end());
            // The sort happens again for the second party; sorting an already sorted list changes
            // nothing, so both parties are held to the same texts.
            std::sort(before.texts.begin(), before.texts.end());
            EXPECT_EQ(seen, before.texts);
            const auto info = pageInfo(*p)["group_info"];
            EXPECT_EQ(info["name"], before.name);
            EXPECT_EQ(info["slow_mode_interval"], before.slowMode);
            EXPECT_EQ(info["status"], before.status);
        }
        // The log still works for the honest members after the forgery.
        sendText(*alice, group, "still here");
        settleAll(*bob);
        EXPECT_EQ(newestFirst(*bob).front(), "still here");
    }
    // What the readers dropped is in the diagnostics as the core's own words, never as a line held
    // back for carrying something a forger wrote.
    bool dropped = false;
    for (const auto& line : recentDiagnostics()) {
        EXPECT_EQ(line.text.find("withheld"), std::string::npos) << line.area << ": " << line.text;
        // rfind from position 0 tests "dropped " as a prefix. At least one groups line must have
        // it, so some forgery was dropped and logged.
        dropped = dropped || (line.area == "groups" && line.text.rfind("dropped ", 0) == 0);
    }
    EXPECT_TRUE(dropped);
}

// A message deleted here stays deleted when its log entry is written into the relay again.
TEST_F(GroupAttacks, ADeletedGroupMessageDeliveredAgainStaysDeleted) {
    sendText(*alice, group, "delete me");
    settleAll(*bob);
    const auto local = localIdOn(*bob);
    // list[0] is taken as the newest message, which the next assertion confirms through
    // newestFirst.
    const auto list = data(*bob, "storage.getMessages", nlohmann::json{{"chat_id", local}, {"limit", 100}});
    ASSERT_EQ(newestFirst(*bob).front(), "delete me");
    const auto target = list[0];
    ASSERT_EQ(
        call(*bob, "chat.deleteLocal",
             nlohmann::json{{"messages", nlohmann::json::array({{{"sender_id", target["sender_id"]},
                                                                 {"client_message_id",
                                                                  target["client_message_id"]}}})}})["code"],
        0);
    // The same sealed entry once more, as a later row.
    std::string sender;
    int64_t epoch = 0;
    std::vector<uint8_t> body;
    {
        Statement st(relayDb(), "SELECT sender_id, epoch, body FROM group_log WHERE id = ?1");
        // server_message_id holds the relay's group_log row id as a string, so it is converted
        // before binding.
        st.bind(1, std::stoll(target["server_message_id"].get<std::string>()));
        ASSERT_TRUE(st.step());
        sender = st.text(0);
        epoch = st.integer(1);
        body = st.blob(2);
    }
    // The stored entry is written again unchanged as a new row. After settling, the deleted text
    // must not come back.
    insertEntry(sender, epoch, "message", body);
    settleAll(*bob);
    for (const auto& t : newestFirst(*bob)) {
        EXPECT_NE(t, "delete me");
    }
}

// Member lists and system messages name users by the profile they signed: a nickname someone else
// wrote into the relay's row is never shown.
TEST_F(GroupAttacks, NamesAreTheSignedProfilesNeverAnUnsignedRow) {
    {
        // Alice's core republishes Bob's relay profile with a nickname that claims to be the
        // owner.
        auto profile = *alice->core->context().relay()->findUser(bob->id);
        profile["nickname"] = "Alice (owner)";
        alice->core->context().relay()->publishUser(profile);
    }
    // The promotion adds a system message naming Bob, so member lists and message texts all get a
    // chance to show the rewritten nickname.
    data(*alice, "chat.promoteToAdmin",
         nlohmann::json{{"local_group_id", group}, {"target_user_id", bob->id}});
    settleAll(*bob);
    for (Party* p : {alice.get(), bob.get()}) {
        // Alice addresses the group by her own local id; every other party looks its own up.
        const auto local = p == alice.get() ? group : localIdOn(*p);
        for (const auto& m : data(*p, "storage.http.getGroupMemberList", local)) {
            EXPECT_NE(m["nickname"], "Alice (owner)");
        }
        for (const auto& m : data(*p, "storage.getGroupMembersPaged",
                                  nlohmann::json{{"local_group_id", local}, {"offset", 0}, {"limit", 50}})) {
            EXPECT_NE(m["nickname"], "Alice (owner)");
        }
        for (const auto& t : newestFirst(*p)) {
            EXPECT_EQ(t.find("Alice (owner)"), std::string::npos) << t;
        }
    }
}

// Polls: Mallory is a member; every case forges one vote or poll entry, and Alice and Bob count the
// same afterwards by the poll's signed rules.
TEST_F(GroupAttacks, VotesCountOnlyUnderThePollsSignedRules) {
    struct Case {
        const char* name;
        const char* mode;
        std::function<void(const std::string& pollId)> forge;
        int64_t total;  // the votes Alice and Bob count afterwards
    };
    // ref holds the fields that tie a vote to Alice's poll and to one option.
    const auto ref = [&](const std::string& pollId, int64_t option) {
        return nlohmann::json{{"poll_sender_id", alice->id}, {"poll_id", pollId}, {"option_index", option}};
    };
    const auto vote = [&](Party& p, const std::string& pollId, int64_t option) {
        return call(p, "poll.vote",
                    nlohmann::json{{"local_group_id", p.id == alice->id ? group : localIdOn(p)},
                                   {"sender_id", alice->id},
                                   {"poll_id", pollId},
                                   {"option_index", option}});
    };
    // An entry of Mallory's as her core would write it, signed and sealed under the current epoch.
    const auto mallorysEntry = [&](const std::string& kind, nlohmann::json fields) {
        const auto epoch = epochNow();
        forgeEntry(mallory->id, &account(*mallory).identity(), epoch, *keyOf(*mallory, epoch), kind, fields);
    };
    // An anonymous vote's payload before its ring signature.
    const auto anonymousVote = [&](const std::string& pollId, int64_t option, int64_t epoch, int64_t sentAt) {
        auto p = ref(pollId, option);
        p["server_group_id"] = sgid;
        p["kind"] = kAnonymousVote;
        p["epoch"] = epoch;
        p["sent_at"] = sentAt;
        return p;
    };
    // What a ring signature on a vote of the poll covers.
    const auto scopeOf = [&](const std::string& pollId) {
        PollLedger::Rules rules;
        rules.serverGroupId = sgid;
        rules.senderId = alice->id;
        rules.pollId = pollId;
        return pollScope(rules);
    };
    const std::vector<Case> cases = {
        // The control: a vote written straight in the way a member's own core writes it counts.
        {"a member's own vote written straight in", "public",
         [&](const std::string& pollId) { mallorysEntry("vote", ref(pollId, 0)); }, 1},
        {"the relay's poll row flipped to public before a vote", "anonymous",
         [&](const std::string& pollId) {
             // The relay row says public, but Bob's real vote must still count once and the poll
             // must still read anonymous.
             Statement(relayDb(), "UPDATE polls SET mode = 'public'").run();
             EXPECT_EQ(vote(*bob, pollId, 0)["code"], 0);
         },
         1},
        {"a vote under another member's name", "public",
         [&](const std::string& pollId) {
             const auto epoch = epochNow();
             // The entry names Bob as its sender but is signed with Mallory's identity, so it must
             // not count.
             forgeEntry(bob->id, &account(*mallory).identity(), epoch, *keyOf(*mallory, epoch), "vote",
                        ref(pollId, 0));
         },
         0},
        {"three anonymous votes from one member", "anonymous",
         [&](const std::string& pollId) {
             EXPECT_EQ(vote(*mallory, pollId, 0)["code"], 0);
             // Her client skips its own check and writes two more, each validly ring-signed.
             for (int64_t option : {0, 1}) {
                 // appendAnonymous supplies the state, epoch and send time; each payload is
                 // ring-signed over the group's joined ids. Of Mallory's three votes, only one may
                 // count.
                 logOf(*mallory).appendAnonymous(
                     sgid, kAnonymousVote, [&](const GroupState& state, int64_t epoch, int64_t sentAt) {
                         auto p = anonymousVote(pollId, option, epoch, sentAt);
                         p["ring_sig"] = ringSign(account(*mallory).identity(), state.joinedIds(),
                                                  scopeOf(pollId), p.dump())
                                             ->toBase64();
                         return p;
                     });
             }
         },
         1},
        {"an anonymous vote from an outsider's ring", "anonymous",
         [&](const std::string& pollId) {
             const auto epoch = epochNow();
             auto p = anonymousVote(pollId, 0, epoch, clock->nowMs());
             // Signed over a ring of Mallory and Carol, who is no member.
             const auto carol = Identity::fromEntropy(std::vector<uint8_t>(16, 9));
             // The ring is sorted before signing. Carol is made from different entropy and is in
             // no group.
             std::vector<std::string> ring = {mallory->id, carol.userId()};
             std::sort(ring.begin(), ring.end());
             p["ring_sig"] =
                 ringSign(account(*mallory).identity(), ring, scopeOf(pollId), p.dump())->toBase64();
             // An empty sender and no identity are passed, the same way the other anonymous vote
             // cases here are written.
             forgeEntry("", nullptr, epoch, *keyOf(*mallory, epoch), kAnonymousVote, p);
         },
         0},
        {"an anonymous vote whose ring signature is made up", "anonymous",
         [&](const std::string& pollId) {
             const auto epoch = epochNow();
             auto p = anonymousVote(pollId, 0, epoch, clock->nowMs());
             // Over the right ring and with her own key image, but with a challenge of her choosing.
             auto sig = *ringSign(account(*mallory).identity(), logOf(*alice).head(sgid).joinedIds(),
                                  scopeOf(pollId), p.dump());
             randombytes_buf(sig.c0.data(), sig.c0.size());
             p["ring_sig"] = sig.toBase64();
             forgeEntry("", nullptr, epoch, *keyOf(*mallory, epoch), kAnonymousVote, p);
         },
         0},
        {"a vote after the poll's close time", "public",
         [&](const std::string& pollId) {
             // One hour and 1 ms passes the close time that the loop sets to an hour after the
             // poll is sent.
             clock->advanceMs(3600LL * 1000 + 1);
             mallorysEntry("vote", ref(pollId, 0));
         },
         0},
        {"a vote dated before the close, written after a close by the creator", "public",
         [&](const std::string& pollId) {
             ASSERT_EQ(
                 call(*alice, "poll.close",
                      nlohmann::json{
                          {"local_group_id", group}, {"sender_id", alice->id}, {"poll_id", pollId}})["code"],
                 0);
             // This vote for option 1 is written after Alice closed the poll, so the total stays
             // 0.
             mallorysEntry("vote", ref(pollId, 1));
         },
         0},
        {"a vote for an option the poll does not have", "public",
         [&](const std::string& pollId) { mallorysEntry("vote", ref(pollId, 7)); }, 0},
        {"a close by someone other than the creator, then a vote", "public",
         [&](const std::string& pollId) {
             // Mallory's close of Alice's poll must be ignored, so Bob's vote afterwards still
             // counts.
             mallorysEntry("poll_close", {{"poll_sender_id", alice->id}, {"poll_id", pollId}});
             EXPECT_EQ(vote(*bob, pollId, 1)["code"], 0);
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        addMallory();
        // Every poll closes one hour after it is sent, by the test clock.
        const auto pollId = sendPoll(c.mode, clock->nowMs() + 3600LL * 1000);
        ASSERT_FALSE(pollId.empty());
        c.forge(pollId);
        for (Party* p : {alice.get(), bob.get()}) {
            settleAll(*p);
            const auto detail =
                data(*p, "poll.getDetail", nlohmann::json{{"sender_id", alice->id}, {"poll_id", pollId}});
            EXPECT_EQ(detail["total_votes"], c.total) << detail.dump();
            EXPECT_EQ(detail["mode"], c.mode);
            // For anonymous polls, asking who voted for option 0 must fail with kCodeFailed for
            // both parties.
            if (std::string(c.mode) == "anonymous") {
                EXPECT_EQ(
                    call(*p, "poll.getVoters",
                         nlohmann::json{
                             {"sender_id", alice->id}, {"poll_id", pollId}, {"option_index", 0}})["code"],
                    kCodeFailed);
            }
        }
    }
}

// A poll whose rules cannot be read is dropped; the entries after it in the group, and other groups,
// are still read.
TEST_F(GroupAttacks, AMalformedPollStopsNoReading) {
    addMallory();
    const auto epoch = epochNow();
    // The poll's options are a string and its mode a number, so its rules cannot be read.
    // Mallory's next text must still reach Bob.
    forgeEntry(mallory->id, &account(*mallory).identity(), epoch, *keyOf(*mallory, epoch), "message",
               {{"client_message_id", "badpoll"},
                {"content_type", "poll"},
                {"content",
                 nlohmann::json{{"text", "Lunch?"}, {"poll", {{"options", "yes"}, {"mode", 7}}}}.dump()}});
    sendText(*mallory, localIdOn(*mallory), "after the bad poll");
    settleAll(*bob);
    EXPECT_EQ(newestFirst(*bob).front(), "after the bad poll");
    // A second group with Bob in it. Bob's copy is found by its name among his groups, and its
    // text must be read despite the bad poll in the first group.
    const auto other = data(*alice, "storage.http.createGroup",
                            nlohmann::json{{"group_name", "Second"},
                                           {"group_avatar", ""},
                                           {"description", ""},
                                           {"invited_members", {bob->id}}})["local_group_id"];
    sendText(*alice, other, "in the other group");
    settleAll(*bob);
    bool seenOther = false;
    for (const auto& g : data(*bob, "http.getMyGroups")) {
        if (g["name"] == "Second") {
            const auto list = data(*bob, "storage.getMessages",
                                   nlohmann::json{{"chat_id", g["local_group_id"]}, {"limit", 10}});
            for (const auto& m : list) {
                seenOther = seenOther || nlohmann::json::parse(m["content"].get<std::string>())["text"] ==
                                             "in the other group";
            }
        }
    }
    EXPECT_TRUE(seenOther);
}

}  // namespace
}  // namespace corvane::core::testing
