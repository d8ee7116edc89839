// Accounts in groups: each with its own core on one relay. What one member does reaches the others
// through the group log, and nobody opens anything outside their own membership.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "crypto/base64.h"
#include "group_fixture.h"
#include "groups/group_log.h"
#include "groups/group_system.h"
#include "social_fixture.h"
#include "store/database.h"
#include "system/account.h"

namespace corvane::core::testing {
namespace {

// Each test starts from three accounts on one relay. Alice is befriended to Bob and to Carol, but
// Bob and Carol are not befriended to each other. Groups are made by Alice through the core's own
// methods, and most results are read back through the same calls a client would make.
class GroupFlows : public SocialFixture {
protected:
    void SetUp() override {
        alice = join("Alice");
        bob = join("Bob");
        carol = join("Carol");
        befriend(*alice, *bob);
        befriend(*alice, *carol);
    }

    // Everything sent so far has been read and caught up: the group logs are read after the mailbox.
    std::vector<EventClient::Event> settleAll(Party& p) {
        auto first = settle(p);
        auto second = settle(p);
        // The events of both passes are joined, so a caller can look for an event such as
        // groupInviteReceived whichever pass produced it.
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }

    // The group is always named "Crew", the default name localIdOn looks for. Members are invited
    // by user id, and the returned id is the owner's local one.
    std::string createGroup(Party& owner, std::vector<std::string> members) {
        const auto info = data(owner, "storage.http.createGroup",
                               nlohmann::json{{"group_name", "Crew"},
                                              {"group_avatar", ""},
                                              {"description", ""},
                                              {"invited_members", members}});
        return info["local_group_id"];
    }

    // The local id of a group on another member's device.
    std::string localIdOn(Party& p, const std::string& name = "Crew") {
        // This is a linear scan, and the first group with a matching name wins. An empty string
        // means the device does not list the group, which tests use as the sign of not being a
        // member.
        for (const auto& g : data(p, "http.getMyGroups")) {
            if (g["name"] == name) {
                return g["local_group_id"];
            }
        }
        return {};
    }

    nlohmann::json messages(Party& p, const std::string& chatId) {
        // The limit is 100 messages, so the long-log test counts Bob's rows in his database
        // directly instead of through this call.
        return data(p, "storage.getMessages", nlohmann::json{{"chat_id", chatId}, {"limit", 100}});
    }

    static std::vector<std::string> texts(const nlohmann::json& list) {
        std::vector<std::string> out;
        for (const auto& m : list) {
            if (m["content_type"] == "text") {
                // The content is a JSON string that holds an object, so it is parsed a second time
                // to reach "text". System notes and other kinds are skipped, and the order is
                // whatever storage.getMessages returns.
                out.push_back(nlohmann::json::parse(m["content"].get<std::string>())["text"]);
            }
        }
        return out;
    }

    void sendText(Party& p, const std::string& chat, const std::string& text) {
        // Chat type "G" sends to a group chat, which the local group id names.
        data(p, "net.sendPlainTextChat",
             nlohmann::json{{"chat_id", chat}, {"chat_type", "G"}, {"text", text}, {"content_type", "text"}});
    }

    std::unique_ptr<Party> alice, bob, carol;
};

// One text to two readers must leave exactly one message row on the relay: the body is sealed once
// for the group, not once per recipient.
TEST_F(GroupFlows, AMessageIsOneSealedRowThatEveryMemberReads) {
    const auto group = createGroup(*alice, {bob->id, carol->id});
    sendText(*alice, group, "hello crew");
    for (Party* p : {bob.get(), carol.get()}) {
        const auto events = settleAll(*p);
        ASSERT_TRUE(find(events, "groupInviteReceived")) << "the invitee hears of the group";
        const auto local = localIdOn(*p);
        ASSERT_FALSE(local.empty());
        EXPECT_EQ(texts(messages(*p, local)), std::vector<std::string>{"hello crew"});
        // Each invitee's history also holds exactly one system note, the group-created template,
        // besides the text.
        int created = 0;
        for (const auto& m : messages(*p, local)) {
            if (m["content_type"] == "system") {
                EXPECT_EQ(nlohmann::json::parse(
                              m["content"].get<std::string>())["system_message_payload"]["l10n_key"],
                          "msgGroupCreated");
                ++created;
            }
        }
        EXPECT_EQ(created, 1);
    }
    // The count is taken across all groups, which is exact here because this test makes only one
    // group.
    Statement rows(alice->core->context().relay()->database(),
                   "SELECT count(*) FROM group_log WHERE kind = 'message'");
    rows.step();
    EXPECT_EQ(rows.integer(0), 1);
}

TEST_F(GroupFlows, TheRemovedAndLaterJoinersOpenNothingOutsideTheirMembershipEvenFromTheRelayFile) {
    // The order is: a text Bob reads, then Carol's invitation, then Bob's removal, then a text
    // after both.
    const auto group = createGroup(*alice, {bob->id});
    sendText(*alice, group, "before carol");
    settleAll(*bob);
    // The invitation and the removal happen without either member settling in between, so their
    // readers meet both changes in one catch-up.
    data(*alice, "chat.inviteMember",
         nlohmann::json{{"local_group_id", group}, {"invitee_user_id", carol->id}});
    data(*alice, "storage.http.removeMember",
         nlohmann::json{{"local_group_id", group}, {"member_user_ids", {bob->id}}, {"permanent_ban", false}});
    sendText(*alice, group, "after bob");
    settleAll(*bob);
    settleAll(*carol);

    const auto bobLocal = localIdOn(*bob);
    EXPECT_TRUE(bobLocal.empty()) << "a removed member no longer lists the group";
    const auto carolLocal = localIdOn(*carol);
    EXPECT_EQ(texts(messages(*carol, carolLocal)), std::vector<std::string>{"after bob"});
    // Asking the relay for Carol's history older than what she holds yields 0, so nothing from
    // before her invitation reaches her that way.
    EXPECT_EQ(
        data(
            *carol, "chat.pullGroupMessagesBefore",
            nlohmann::json{
                {"local_group_id", carolLocal}, {"before_server_ts", 0}, {"before_uuid", ""}, {"limit", 50}}),
        0);

    // Straight from the relay's rows, with each member's own keys.
    auto relay = alice->core->context().relay();
    // The rows are copied out of the statement, so they can be opened after the relay's statement
    // is gone.
    std::vector<GroupEntry> entries;
    {
        // Let go of the relay's connection before an account's is taken, as the core does.
        Statement all(relay->database(),
                      "SELECT id, server_group_id, sender_id, epoch, kind, body, created_at FROM group_log "
                      "ORDER BY id");
        while (all.step()) {
            entries.push_back({all.integer(0), all.text(1), all.text(2), all.integer(3), all.text(4),
                               all.blob(5), all.integer(6)});
        }
    }
    // Each GroupLog is built straight from the relay and one account, outside the core, so opening
    // depends only on that account's keys.
    GroupLog bobLog(*relay, *bob->core->context().account(), clock->nowMs());
    GroupLog carolLog(*relay, *carol->core->context().account(), clock->nowMs());
    // An entry that does not open, or is not a text, gives an empty string. Only texts each
    // account could decrypt are gathered.
    auto textOf = [](const std::optional<OpenedEntry>& o) {
        if (!o || o->payload.value("content_type", "") != "text") {
            return std::string();
        }
        return nlohmann::json::parse(o->payload["content"].get<std::string>())["text"].get<std::string>();
    };
    std::vector<std::string> bobOpens, carolOpens;
    // Every row on the relay is tried with both accounts' keys, system changes included, in log id
    // order.
    for (const auto& e : entries) {
        if (const auto t = textOf(bobLog.open(e)); !t.empty()) {
            bobOpens.push_back(t);
        }
        if (const auto t = textOf(carolLog.open(e)); !t.empty()) {
            carolOpens.push_back(t);
        }
    }
    EXPECT_EQ(bobOpens, std::vector<std::string>{"before carol"});
    EXPECT_EQ(carolOpens, std::vector<std::string>{"after bob"});

    // The relay's database file is read as raw bytes. Neither text appears anywhere in it, so
    // message bodies are stored only sealed.
    std::ifstream in(relay->database().path(), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file.find("after bob"), std::string::npos);
    EXPECT_EQ(file.find("before carol"), std::string::npos);
}

TEST_F(GroupFlows, RacingRotationsEndInOneEpochThatEveryoneOpens) {
    const auto group = createGroup(*alice, {bob->id, carol->id});
    settleAll(*bob);
    // Bob's first listed group is the only group this test made.
    const auto sgid = data(*bob, "http.getMyGroups")[0]["server_group_id"].get<std::string>();
    auto relay = alice->core->context().relay();
    // The count of epoch rows for this group rises by one each time an epoch is started.
    auto epochs = [&] {
        Statement st(relay->database(), "SELECT count(*) FROM group_epochs WHERE server_group_id = ?1");
        st.bind(1, sgid);
        st.step();
        return st.integer(0);
    };
    const auto before = epochs();
    // A membership change, with no reader left to renew the epoch first: the next senders race to
    // start the new one.
    std::unique_lock<std::mutex> held[] = {alice->core->holdMailbox(), bob->core->holdMailbox(),
                                           carol->core->holdMailbox()};
    // An invitation is written straight to the log. It is a membership change, so the next message
    // sent must start a new epoch.
    GroupLog(*relay, *alice->core->context().account(), clock->nowMs())
        .change(sgid, "invite", {{"user", "someone-new"}});
    std::vector<std::thread> senders;
    for (Party* p : {alice.get(), bob.get(), carol.get()}) {
        // p is captured by value, so each thread keeps its own party while the loop moves on.
        senders.emplace_back([&, p] {
            for (int i = 0; i < 5; ++i) {
                GroupLog(*relay, *p->core->context().account(), clock->nowMs())
                    .append(sgid, "message",
                            {{"client_message_id", p->id.substr(0, 6) + std::to_string(i)},
                             {"content_type", "text"},
                             {"content", R"({"text":"race"})"}},
                            false);
            }
        });
    }
    for (auto& t : senders) {
        t.join();
    }
    // Three threads race to start the new epoch, yet only one new epoch row may exist.
    EXPECT_EQ(epochs(), before + 1) << "one rotation won";
    GroupLog reader(*relay, *carol->core->context().account(), clock->nowMs());
    int opened = 0;
    for (const auto& e : reader.entries(sgid, 0, 0, 1000)) {
        if (e.kind == "message") {
            // Every message must carry the single new epoch, so no sender kept using the epoch
            // from before the invitation.
            EXPECT_EQ(e.epoch, before + 1) << "nothing was sent under the stale epoch";
            opened += reader.open(e) ? 1 : 0;
        }
    }
    // 15 is three senders times five messages each, all opened by Carol.
    EXPECT_EQ(opened, 15);
}

TEST_F(GroupFlows, AForgedOrNonMemberEntryIsDropped) {
    const auto group = createGroup(*alice, {bob->id});
    sendText(*alice, group, "real");
    settleAll(*bob);
    auto relay = alice->core->context().relay();
    const auto sgid = data(*bob, "http.getMyGroups")[0]["server_group_id"].get<std::string>();
    // Carol is no member: the relay refuses her, and a row she writes by hand opens for nobody.
    EXPECT_THROW(
        GroupLog(*relay, *carol->core->context().account(), clock->nowMs())
            .append(
                sgid, "message",
                {{"client_message_id", "x"}, {"content_type", "text"}, {"content", R"({"text":"forged"})"}},
                false),
        MethodError);
    GroupLog bobLog(*relay, *bob->core->context().account(), clock->nowMs());
    auto entries = bobLog.entries(sgid, 0, 0, 100);
    // The newest row as Bob's log lists it is altered in two ways, one per copy.
    auto copy = entries.back();
    copy.senderId = carol->id;  // the same sealed body claimed by someone else
    EXPECT_FALSE(bobLog.open(copy));
    copy = entries.back();
    // Flipping the low bit of the sealed body's last byte must make opening fail, so the seal
    // covers the whole body.
    copy.body.back() ^= 1;
    EXPECT_FALSE(bobLog.open(copy));
    // The untouched row still opens, so both failures above come from the alterations alone.
    EXPECT_TRUE(bobLog.open(entries.back()));
}

// A member's client could post a text far past the composer's budget; the readers refuse it on
// receipt, as for private chats, and the next message still arrives.
TEST_F(GroupFlows, AGroupTextOverTheBudgetIsDroppedAndTheNextArrives) {
    const auto group = createGroup(*alice, {bob->id});
    settleAll(*bob);
    auto relay = alice->core->context().relay();
    const auto sgid = data(*bob, "http.getMyGroups")[0]["server_group_id"].get<std::string>();
    // 7000 characters is the size the test's comment calls far past the composer's budget.
    const std::string huge(7000, 'x');
    // The text is appended through GroupLog directly, skipping the checks of
    // net.sendPlainTextChat, so only the readers' check on receipt can drop it.
    GroupLog(*relay, *alice->core->context().account(), clock->nowMs())
        .append(sgid, "message",
                {{"client_message_id", "huge"},
                 {"content_type", "text"},
                 {"content", nlohmann::json{{"text", huge}}.dump()}},
                false);
    sendText(*alice, group, "after");
    settleAll(*bob);
    // Bob's history holds only "after": the oversized text left no message, and it did not hold up
    // the one after it.
    EXPECT_EQ(texts(messages(*bob, localIdOn(*bob))), std::vector<std::string>{"after"});
}

// A member away for a while reads a long log in batches. Every entry lands once, the unreadable one
// and the rename in the middle included, and the next catch-up goes on from where the last one ended.
TEST_F(GroupFlows, ALongLogIsReadOnceThroughEveryBatchAndTheNextCatchUpResumesFromItsCursor) {
    createGroup(*alice, {bob->id});
    settleAll(*bob);
    auto relay = alice->core->context().relay();
    const auto sgid = data(*bob, "http.getMyGroups")[0]["server_group_id"].get<std::string>();
    GroupLog aliceLog(*relay, *alice->core->context().account(), clock->nowMs());
    auto& bobDb = bob->core->context().account()->database();
    // Reads the first column of the first row of a query on Bob's own database.
    const auto count = [&](const std::string& sql) {
        Statement st(bobDb, sql);
        st.step();
        return st.integer(0);
    };
    // Posts texts numbered from `from` up to but not including `to`, each with its own client id
    // "m" plus the number.
    const auto post = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            aliceLog.append(sgid, "message",
                            {{"client_message_id", "m" + std::to_string(i)},
                             {"content_type", "text"},
                             {"content", nlohmann::json{{"text", std::to_string(i)}}.dump()}},
                            false);
        }
    };
    // More than one reading batch, with a rename and a text no reader accepts in the middle.
    constexpr int kFirst = 560;
    constexpr int kSecond = 620;
    {
        // Bob's mailbox is held while posting, so the whole backlog is waiting when he next
        // settles.
        const auto held = bob->core->holdMailbox();
        post(0, 300);
        aliceLog.change(sgid, "info", {{"name", "Walkers"}});
        aliceLog.append(sgid, "message",
                        {{"client_message_id", "huge"},
                         {"content_type", "text"},
                         {"content", nlohmann::json{{"text", std::string(7000, 'x')}}.dump()}},
                        false);
        post(300, kFirst);
    }
    settleAll(*bob);
    const std::string texts = "SELECT count(*) FROM messages WHERE content_type = 'text'";
    const std::string distinct =
        "SELECT count(DISTINCT client_message_id) FROM messages WHERE content_type = 'text'";
    EXPECT_EQ(count(texts), kFirst);
    // Equal counts of all and distinct client ids mean no entry landed twice across the batches.
    EXPECT_EQ(count(distinct), kFirst);
    EXPECT_EQ(
        count("SELECT count(*) FROM messages WHERE content_type = 'system' AND content LIKE '%Walkers%'"), 1);
    EXPECT_EQ(data(*bob, "http.getMyGroups")[0]["name"], "Walkers");
    // After catch-up, Bob's stored cursor equals the id of the last row in the log.
    EXPECT_EQ(count("SELECT log_cursor FROM local_groups"), aliceLog.lastId(sgid));
    {
        const auto held = bob->core->holdMailbox();
        // Sixty more texts, read in the second catch-up, which must start from the saved cursor.
        post(kFirst, kSecond);
    }
    settleAll(*bob);
    EXPECT_EQ(count(texts), kSecond);
    EXPECT_EQ(count(distinct), kSecond);
    EXPECT_EQ(count("SELECT log_cursor FROM local_groups"), aliceLog.lastId(sgid));
    EXPECT_EQ(GroupLog(*relay, *bob->core->context().account(), clock->nowMs()).reading(sgid).name, "Walkers")
        << "the kept state survives the batches that changed nothing";
}

TEST_F(GroupFlows, SlowModeRefusesAPlainMembersSecondSendByTheRelaysClock) {
    const auto group = createGroup(*alice, {bob->id});
    // The 30-second interval applies to plain members; the test shows it does not apply to the
    // owner.
    data(*alice, "chat.setGroupSlowMode",
         nlohmann::json{{"local_group_id", group}, {"interval_seconds", 30}});
    settleAll(*bob);
    const auto local = localIdOn(*bob);
    sendText(*bob, local, "one");
    // The clock has not moved since "one", so Bob's second text is refused at once.
    const auto refused = call(
        *bob, "net.sendPlainTextChat",
        nlohmann::json{{"chat_id", local}, {"chat_type", "G"}, {"text", "two"}, {"content_type", "text"}});
    EXPECT_EQ(refused["code"], kCodeFailed);
    EXPECT_EQ(refused["message"], "Slow mode is on: wait 30 seconds");
    // A file send is held too. The path is only some file that exists to send.
    const auto picture = call(*bob, "net.startSendAsset",
                              nlohmann::json{{"chat_id", local},
                                             {"chat_type", "G"},
                                             {"file_path", "/etc/hostname"},
                                             {"content_type", "file"}});
    EXPECT_EQ(picture["code"], kCodeFailed) << "every kind of message is held";
    // Moving 1 ms lets Alice's text stand after Bob's in the log. Alice is the owner, so slow mode
    // does not hold her.
    clock->advanceMs(1);
    sendText(*alice, group, "owners are exempt");
    // With 30,001 ms passed since "one", the full interval has run, and Bob may send again.
    clock->advanceMs(30'000);
    sendText(*bob, local, "three");
    settleAll(*bob);
    // Refused sends leave nothing behind. The list comes back newest first.
    EXPECT_EQ(texts(messages(*bob, local)), (std::vector<std::string>{"three", "owners are exempt", "one"}));
}

TEST_F(GroupFlows, EachStepWritesItsTemplate) {
    const auto group = createGroup(*alice, {bob->id});
    data(*alice, "chat.setGroupSlowMode",
         nlohmann::json{{"local_group_id", group}, {"interval_seconds", 300}});
    data(*alice, "chat.promoteToAdmin",
         nlohmann::json{{"local_group_id", group}, {"target_user_id", bob->id}});
    data(*alice, "chat.updateGroupInfo", nlohmann::json{{"local_group_id", group}, {"group_name", "Crew 2"}});
    // In log order: the times of entries written in one instant are equal.
    std::map<int64_t, nlohmann::json> byEntry;
    for (const auto& m : messages(*alice, group)) {
        if (m["content_type"] == "system") {
            byEntry[std::stoll(m["server_message_id"].get<std::string>())] =
                nlohmann::json::parse(m["content"].get<std::string>())["system_message_payload"];
        }
    }
    std::vector<nlohmann::json> payloads;
    for (auto& [id, p] : byEntry) {
        payloads.push_back(p);
    }
    // Four notes: group created at index 0, then slow mode, promotion and rename, in that order.
    ASSERT_EQ(payloads.size(), 4u);
    EXPECT_EQ(payloads[1]["l10n_key"], "msgSlowModeEnabledMinutes");
    // 300 seconds is shown as 5 minutes, the second argument of the template.
    EXPECT_EQ(payloads[1]["args"][1]["text"], "5");
    EXPECT_EQ(payloads[2]["l10n_key"], "msgAdminPromoted");
    EXPECT_EQ(payloads[2]["args"][1]["meta"]["user_id"], bob->id);
    EXPECT_EQ(payloads[3]["plain_text"], "Alice changed the group name to Crew 2");
}

TEST(SystemNotes, OperationToTemplateKeyAndArguments) {
    const NamedUser a{"ida", "Ann"};
    const NamedUser b{"idb", "Ben"};
    struct Case {
        SystemNote note;
        const char* key;
        const char* plain;
    };
    namespace sn = system_notes;
    // Each case pairs a builder with the template key and plain text it must produce. The second
    // user is named first where the first note argument is the one acting.
    const std::vector<Case> cases = {
        {sn::groupCreated(a), "msgGroupCreated", "Ann created the group"},
        {sn::memberInvited(a, b), "msgMemberInvited", "Ann invited Ben to the group"},
        {sn::joinedViaLink(b, a), "msgMemberJoinedViaLink", "Ben joined via Ann's invite link"},
        {sn::memberJoined(b), "msgMemberJoined", "Ben joined the group"},
        {sn::memberLeft(b), "msgGroupMemberLeft", "Ben left the group"},
        {sn::membersRemoved(a, {b}), "msgMembersRemoved", "Ann removed Ben from the group"},
        {sn::membersRemoved(a, {b, a}), "msgMembersRemoved", "Ann removed 2 members from the group"},
        {sn::adminPromoted(a, b), "msgAdminPromoted", "Ann promoted Ben to admin"},
        {sn::adminRevoked(a, b), "msgAdminRevoked", "Ann revoked Ben's admin role"},
        {sn::nameChanged(a, "{1} x"), "msgGroupNameChanged", "Ann changed the group name to {1} x"},
        {sn::descriptionUpdated(a), "msgGroupDescriptionUpdated", "Ann updated the group description"},
        {sn::avatarChanged(a), "msgGroupAvatarChanged", "Ann changed the group avatar"},
        {sn::slowModeChanged(a, 0), "msgSlowModeDisabled", "Ann turned off slow mode"},
        {sn::slowModeChanged(a, 30), "msgSlowModeEnabledSeconds",
         "Ann enabled slow mode (30 seconds per message)"},
        {sn::slowModeChanged(a, 3600), "msgSlowModeEnabledMinutes",
         "Ann enabled slow mode (60 minutes per message)"},
        {sn::disbanded(a), "msgGroupDisbanded", "Ann disbanded the group"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.note.key, c.key);
        EXPECT_EQ(c.note.plainText, c.plain);
        EXPECT_EQ(c.note.args[0]["type"], "user");
        // The first argument is always a user, and its id must match the name it shows: "Ann" goes
        // with "ida", "Ben" with "idb".
        EXPECT_EQ(c.note.args[0]["meta"]["user_id"], c.note.args[0]["text"] == "Ann" ? "ida" : "idb");
        const auto content = c.note.content();
        EXPECT_EQ(content["system_message_payload"]["l10n_key"], c.key);
    }
    // With two removed members, the second argument is a toast. It lists their names in the order
    // they were passed.
    const auto several = sn::membersRemoved(a, {b, a}).args[1];
    EXPECT_EQ(several["type"], "toast");
    EXPECT_EQ(several["meta"]["toast"]["title_l10n_key"], "msgToastRemovedMembersTitle");
    EXPECT_EQ(several["meta"]["toast"]["content_text"], "Ben, Ann");
}

TEST_F(GroupFlows, AnAnonymousVoteNamesNobodyAndThePublicPollShowsItsVoters) {
    const auto group = createGroup(*alice, {bob->id, carol->id});
    // Two polls are sent, and each poll's title is its mode, so each can be told apart.
    for (const char* mode : {"anonymous", "public"}) {
        data(*alice, "net.sendPollChat",
             nlohmann::json{{"local_group_id", group},
                            {"title", mode},
                            {"description", ""},
                            {"options", {"yes", "no"}},
                            {"mode", mode},
                            {"multi_select", 0},
                            {"close_time", 0}});
    }
    settleAll(*bob);
    const auto local = localIdOn(*bob);
    const auto polls = data(*bob, "storage.pollList",
                            nlohmann::json{{"local_group_id", local}, {"offset", 0}, {"limit", 50}});
    ASSERT_EQ(polls.size(), 2u);
    for (const auto& p : polls) {
        EXPECT_EQ(p["creator_id"], alice->id);
        data(*bob, "poll.vote",
             nlohmann::json{{"local_group_id", local},
                            {"sender_id", p["sender_id"]},
                            {"poll_id", p["client_message_id"]},
                            {"option_index", 0}});
    }
    const auto ref = [](const nlohmann::json& p) {
        return nlohmann::json{{"sender_id", p["sender_id"]},
                              {"poll_id", p["client_message_id"]},
                              {"option_index", 0},
                              {"offset", 0},
                              {"limit", 20}};
    };
    // The order of the poll list is not relied on. The public poll is found through its detail
    // instead.
    const bool firstIsPublic = data(*bob, "poll.getDetail", ref(polls[0]))["mode"] == "public";
    const auto publicPoll = polls[firstIsPublic ? 0 : 1];
    const auto anonymousPoll = polls[firstIsPublic ? 1 : 0];
    EXPECT_EQ(data(*alice, "poll.getVoters", ref(publicPoll))[0]["voter_id"], bob->id);
    // The voters of the anonymous poll cannot be listed, even by the poll's creator.
    EXPECT_EQ(call(*alice, "poll.getVoters", ref(anonymousPoll))["code"], kCodeFailed);
    const auto detail = data(*alice, "poll.getDetail", ref(anonymousPoll));
    EXPECT_EQ(detail["total_votes"], 1);
    // Alice did not vote, so her list of own votes is empty, while Bob's own view shows his
    // choice, option 0.
    EXPECT_EQ(detail["my_votes"], nlohmann::json::array());
    EXPECT_EQ(data(*bob, "poll.getDetail", ref(anonymousPoll))["my_votes"], nlohmann::json::array({0}));

    // Alice's own copy follows the counts.
    settleAll(*alice);
    const auto mine = messages(*alice, group);
    for (const auto& m : mine) {
        if (m["client_message_id"] == anonymousPoll["client_message_id"]) {
            EXPECT_EQ(nlohmann::json::parse(m["content"].get<std::string>())["poll"]["total_votes"], 1);
        }
    }

    // Nothing in the relay ties the anonymous vote to Bob.
    auto relay = alice->core->context().relay();
    // A row counts if it names Bob as voter or carries a vote time. None may exist for the
    // anonymous poll.
    Statement votes(
        relay->database(),
        "SELECT count(*) FROM poll_votes WHERE poll_id = ?1 AND (voter_key = ?2 OR vote_time <> 0)");
    votes.bind(1, anonymousPoll["client_message_id"].get<std::string>()).bind(2, bob->id);
    votes.step();
    EXPECT_EQ(votes.integer(0), 0);
    // Bob's public vote is his signed entry; the anonymous one is a row that names nobody.
    Statement logRows(
        relay->database(),
        "SELECT kind, sender_id FROM group_log WHERE sender_id = ?1 OR kind = 'anon_vote' ORDER BY id");
    logRows.bind(1, bob->id);
    std::vector<std::pair<std::string, std::string>> rows;
    while (logRows.step()) {
        rows.emplace_back(logRows.text(0), logRows.text(1));
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"anon_vote", ""}, {"vote", bob->id}}))
        << "an anonymous vote leaves no row under the voter's name";
}

TEST_F(GroupFlows, APollAddressedWithoutItsGroupIsFoundByItsOwnRecordAndAnotherGroupIsRefused) {
    const auto group = createGroup(*alice, {bob->id});
    // A second group holds only Alice and Carol, so its id is a real group of the poll's creator
    // but not the poll's group.
    const auto other = data(*alice, "storage.http.createGroup",
                            nlohmann::json{{"group_name", "Elsewhere"},
                                           {"group_avatar", ""},
                                           {"description", ""},
                                           {"invited_members", {carol->id}}})["local_group_id"];
    data(*alice, "net.sendPollChat",
         nlohmann::json{{"local_group_id", group},
                        {"title", "Lunch?"},
                        {"description", ""},
                        {"options", {"A. yes", "B. no"}},
                        {"mode", "public"},
                        {"multi_select", 0},
                        {"close_time", 0}});
    settleAll(*bob);
    const auto polls =
        data(*bob, "storage.pollList",
             nlohmann::json{{"local_group_id", localIdOn(*bob)}, {"offset", 0}, {"limit", 50}});
    ASSERT_EQ(polls.size(), 1u);
    // Builds a request for the one poll, choosing option 1, under the given group id.
    const auto body = [&](const nlohmann::json& groupId) {
        return nlohmann::json{{"local_group_id", groupId},
                              {"sender_id", polls[0]["sender_id"]},
                              {"poll_id", polls[0]["client_message_id"]},
                              {"option_index", 1}};
    };
    // A card of the poll list names no group.
    EXPECT_EQ(call(*bob, "poll.vote", body(""))["code"], 0);
    // One of the creator's other groups is not the poll's.
    EXPECT_EQ(call(*alice, "poll.vote", body(other))["code"], kCodeFailed);
    EXPECT_EQ(call(*alice, "poll.close", body(other))["code"], kCodeFailed);
    EXPECT_EQ(call(*alice, "poll.close", body(""))["code"], 0);
    // Bob's vote counted once, on option 1, and closing by the poll's own record worked despite
    // the refused calls with the other group.
    const auto detail = data(*bob, "poll.getDetail", body(""));
    EXPECT_EQ(detail["total_votes"], 1);
    EXPECT_EQ(detail["vote_counts"]["1"], 1);
    EXPECT_EQ(detail["status"], "closed");
}

TEST_F(GroupFlows, ALinksInfoComesFromTheRelaysRecordInMillisecondsAndABannedUserIsToldSo) {
    const auto group = createGroup(*alice, {bob->id});
    // Returns the invitation text of a new link of the given type and expiry in seconds.
    const auto link = [&](const char* type, int seconds) {
        return invitationOf(data(
            *alice, "chat.createInviteLink",
            nlohmann::json{{"local_group_id", group}, {"link_type", type}, {"expiry_seconds", seconds}}));
    };
    const auto day = link("approval", 86400);
    const auto forever = link("open", 0);
    ASSERT_FALSE(day.empty());
    // The clock is not moved after the day link is made, so its expiry is exactly 86,400,000 ms
    // after this reading.
    const int64_t madeAt = clock->nowMs();
    const auto info = data(*carol, "chat.getInviteLinkInfo", nlohmann::json{{"link_json", day}});
    EXPECT_EQ(info["group_name"], "Crew");
    EXPECT_EQ(info["link_type"], "approval");
    EXPECT_EQ(info["is_member"], false);
    // A day from when it was made, in milliseconds.
    EXPECT_EQ(info["expire_time"].get<int64_t>(), madeAt + 86400LL * 1000) << info.dump();
    // The invitation's own words do not change what the relay says of it.
    auto claimed = nlohmann::json::parse(day);
    claimed["link_type"] = "open";
    // The edited invitation claims another type and name. The reply still gives the relay's
    // record.
    claimed["group_name"] = "Free prizes";
    const auto honest = data(*carol, "chat.getInviteLinkInfo", nlohmann::json{{"link_json", claimed.dump()}});
    EXPECT_EQ(honest["link_type"], "approval");
    EXPECT_EQ(honest["group_name"], "Crew");
    // An expiry of 0 seconds is reported as an expire time of 0.
    EXPECT_EQ(data(*carol, "chat.getInviteLinkInfo", nlohmann::json{{"link_json", forever}})["expire_time"],
              0);

    // Carol joins by the open link, is removed with a ban, and is told so before applying again.
    ASSERT_EQ(call(*carol, "chat.applyToJoinGroup", nlohmann::json{{"link_json", forever}})["code"], 0);
    // The removal is made with a permanent ban. A later look at the link tells Carol so instead of
    // showing the group.
    ASSERT_EQ(call(*alice, "storage.http.removeMember",
                   nlohmann::json{{"local_group_id", group},
                                  {"member_user_ids", {carol->id}},
                                  {"permanent_ban", true}})["code"],
              0);
    const auto banned = call(*carol, "chat.getInviteLinkInfo", nlohmann::json{{"link_json", forever}});
    EXPECT_EQ(banned["code"], kCodeFailed);
    EXPECT_EQ(banned["message"], "You are banned from this group");
}

// The relay's record of a link is anyone's to write: with its expiry cleared after the link expired,
// the link is still refused by the expiry the group's signed log holds, when asked about and when used.
TEST_F(GroupFlows, ALinkExpiredInTheSignedLogStaysDeadWhenItsRelayRowIsCleared) {
    const auto group = createGroup(*alice, {bob->id});
    const auto link = invitationOf(
        data(*alice, "chat.createInviteLink",
             nlohmann::json{{"local_group_id", group}, {"link_type", "open"}, {"expiry_seconds", 86400}}));
    ASSERT_FALSE(link.empty());
    // Before it expires, the link is still accepted.
    ASSERT_EQ(call(*carol, "chat.getInviteLinkInfo", nlohmann::json{{"link_json", link}})["code"], 0);
    // Moving the clock two days, 172,800,000 ms, puts it past the link's one-day expiry.
    clock->advanceMs(2 * 86400 * 1000);
    // Every link row on the relay has its expiry cleared, not just this link's.
    Statement(alice->core->context().relay()->database(), "UPDATE group_links SET expire_at = 0").run();
    for (const char* method : {"chat.getInviteLinkInfo", "chat.applyToJoinGroup"}) {
        const auto reply = call(*carol, method, nlohmann::json{{"link_json", link}});
        EXPECT_EQ(reply["code"], kCodeFailed) << method << " " << reply.dump();
        EXPECT_EQ(reply["message"], "This invite link is invalid or has expired") << method;
    }
    // The refused join left Carol in no group at all.
    EXPECT_TRUE(data(*carol, "http.getMyGroups").empty());
}

}  // namespace
}  // namespace corvane::core::testing
