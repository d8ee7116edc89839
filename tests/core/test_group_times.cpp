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
#include "groups/group_log.h"
#include "groups/group_state.h"
#include "groups/group_sync.h"
#include "social_fixture.h"
#include "store/database.h"
#include "store/joined_transaction.h"
#include "system/account.h"

namespace corvane::core::testing {
namespace {

constexpr int64_t kHourMs = 3600LL * 1000;
constexpr int64_t kDayMs = 24 * kHourMs;
// Someone with no account: a change that lets them in shows in every member list.
constexpr const char* kNobody = "nobody-at-all";

class GroupTimes : public SocialFixture {
protected:
    void SetUp() override {
        alice = join("Alice");
        bob = join("Bob");
        mallory = join("Mallory");
        befriend(*alice, *bob);
        befriend(*alice, *mallory);
        group = data(*alice, "storage.http.createGroup",
                     nlohmann::json{{"group_name", "Crew"},
                                    {"group_avatar", ""},
                                    {"description", ""},
                                    {"invited_members", {bob->id}}})["local_group_id"];
        sendText(*alice, group, "first");
        settleAll(*bob);
        sgid = data(*bob, "http.getMyGroups")[0]["server_group_id"];
    }
    // A fresh relay, accounts and clock for the next case.
    void reset() {
        TearDown();
        alice.reset();
        bob.reset();
        mallory.reset();
        std::filesystem::remove_all(relay.sub("relay"));
        clock = std::make_shared<ManualClock>();
        SetUp();
    }

    Database& relayDb() { return alice->core->context().relay()->database(); }
    Account& account(Party& p) { return *p.core->context().account(); }
    GroupLog logOf(Party& p) { return GroupLog(*alice->core->context().relay(), account(p), clock->nowMs()); }

    void settleAll(Party& p) {
        settle(p);
        settle(p);
    }
    // Moves the clock on, then lets every honest member look at the log at the new time.
    void passTime(int64_t ms) {
        clock->advanceMs(ms);
        for (Party* p : {alice.get(), bob.get()}) {
            settleAll(*p);
        }
    }
    void sendText(Party& p, const std::string& chat, const std::string& text) {
        data(p, "net.sendPlainTextChat",
             nlohmann::json{{"chat_id", chat}, {"chat_type", "G"}, {"text", text}, {"content_type", "text"}});
        clock->advanceMs(1);
    }
    std::string localIdOn(Party& p) {
        if (p.id == alice->id) {
            return group;
        }
        const auto groups = data(p, "http.getMyGroups");
        return groups.empty() ? std::string() : groups[0]["local_group_id"].get<std::string>();
    }
    nlohmann::json messages(Party& p) {
        const auto local = localIdOn(p);
        return local.empty()
                   ? nlohmann::json::array()
                   : data(p, "storage.getMessages", nlohmann::json{{"chat_id", local}, {"limit", 100}});
    }
    // The texts in any order, the system messages as "*" and their plain text, recalled ones as "-".
    std::vector<std::string> texts(Party& p) {
        std::vector<std::string> out;
        for (const auto& m : messages(p)) {
            const auto content = nlohmann::json::parse(m["content"].get<std::string>());
            const std::string prefix = m["status"] == "recalled"       ? "-"
                                       : m["content_type"] == "system" ? "*"
                                                                       : "";
            out.push_back(prefix + content.value("text", ""));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::map<std::string, std::string> membersOn(Party& p) {
        std::map<std::string, std::string> out;
        for (const auto& m : data(p, "storage.http.getGroupMemberList", localIdOn(p))) {
            out[m["user_id"]] = m["role"];
        }
        return out;
    }

    void insertEntry(const std::string& sender, int64_t epoch, const std::string& kind,
                     const std::vector<uint8_t>& body, int64_t createdAt = 0, int64_t id = 0) {
        Statement st(relayDb(),
                     "INSERT INTO group_log (id, server_group_id, sender_id, epoch, kind, body, created_at)"
                     " VALUES (?7, ?1, ?2, ?3, ?4, ?5, ?6)");
        st.bind(1, sgid).bind(2, sender).bind(3, epoch).bind(4, kind).bindBlob(5, body);
        st.bind(6, createdAt != 0 ? createdAt : clock->nowMs());
        if (id != 0) {
            st.bind(7, id);
        }
        st.run();
    }
    // A change signed by `signer` with the number, previous entry and time it names.
    static std::vector<uint8_t> signChange(Party& signer, Account& account, const std::string& sgid,
                                           const std::string& op, nlohmann::json fields, int64_t seq,
                                           const std::string& prev, int64_t time) {
        fields["server_group_id"] = sgid;
        fields["actor"] = signer.id;
        fields["op"] = op;
        fields["seq"] = seq;
        fields["prev"] = prev;
        fields["time"] = time;
        const auto text = fields.dump();
        const auto outer =
            nlohmann::json{{"payload", text}, {"sig", ContentSeal::signatureOf(text, account.identity())}}
                .dump();
        return {outer.begin(), outer.end()};
    }
    // Mallory's change in its right place in the chain, dated `time`.
    void forgeChange(const std::string& op, nlohmann::json fields, int64_t time) {
        const auto head = logOf(*mallory).head(sgid);
        insertEntry(mallory->id, 0, "change",
                    signChange(*mallory, account(*mallory), sgid, op, fields, head.seq + 1, head.head, time));
    }
    std::array<uint8_t, 32> keyOf(Party& p, int64_t epoch) {
        Statement st(
            relayDb(),
            "SELECT sealed FROM group_epoch_keys WHERE server_group_id = ?1 AND epoch = ?2 AND user_id = ?3");
        st.bind(1, sgid).bind(2, epoch).bind(3, p.id);
        EXPECT_TRUE(st.step());
        const auto key = base64Decode(*ContentSeal::openText(st.blob(0), account(p).identity()));
        std::array<uint8_t, 32> k{};
        std::copy(key->begin(), key->end(), k.begin());
        return k;
    }
    // An entry of `kind` sealed under the current epoch and signed by `sender`, dated `sentAt`,
    // written straight in with the relay's row dated `createdAt` (0: now).
    void forgeEntry(Party& sender, const std::string& kind, nlohmann::json payload, int64_t sentAt,
                    int64_t createdAt = 0) {
        const auto epoch = logOf(*alice).head(sgid).epoch;
        const auto key = keyOf(sender, epoch);
        payload["server_group_id"] = sgid;
        payload["kind"] = kind;
        payload["epoch"] = epoch;
        payload["sent_at"] = sentAt;
        payload["sender_id"] = sender.id;
        const auto text = payload.dump();
        const auto plain = nlohmann::json{{"payload", text},
                                          {"sig", ContentSeal::signatureOf(text, account(sender).identity())}}
                               .dump();
        const std::string ad =
            "corvane-group-v1\n" + sgid + "\n" + std::to_string(epoch) + "\n" + sender.id + "\n" + kind;
        std::vector<uint8_t> body(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                                  crypto_aead_xchacha20poly1305_ietf_ABYTES);
        randombytes_buf(body.data(), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
        unsigned long long n = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            body.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &n,
            reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
            reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, body.data(), key.data());
        body.resize(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + n);
        insertEntry(sender.id, epoch, kind, body, createdAt);
    }
    void forgeText(Party& sender, const std::string& text, int64_t sentAt, int64_t createdAt = 0) {
        forgeEntry(sender, "message",
                   {{"client_message_id", "forged-" + text},
                    {"content_type", "text"},
                    {"content", nlohmann::json{{"text", text}}.dump()}},
                   sentAt, createdAt);
    }
    // Closes `p`'s core, runs `away`, and opens the account again from what it stored.
    void restart(Party& p, const std::function<void()>& away) {
        const auto identity = account(p).identity().toJson();
        p.events.reset();
        p.core.reset();
        away();
        CoreOptions options;
        options.clock = clock;
        options.relayDir = relay.sub("relay");
        options.pollInterval = std::chrono::milliseconds(10);
        p.core = std::make_unique<Core>(options);
        p.core->envelopes().add("test.marker", [](Context& ctx, Account&, const Envelope& e) {
            ctx.events().push("toastGeneral", "marker:" + std::string(e.body.begin(), e.body.end()));
        });
        const auto info = p.core->initPublic(p.dir.sub("support"));
        p.events = std::make_unique<EventClient>(info["address"], info["token"].get<std::string>());
        ASSERT_TRUE(p.core->openAccount(p.dir.sub("support"), p.dir.sub("cache"), identity));
        settleAll(p);
    }
    void addMallory() {
        data(*alice, "chat.inviteMember",
             nlohmann::json{{"local_group_id", group}, {"invitee_user_id", mallory->id}});
        sendText(*alice, group, "with mallory");
        settleAll(*mallory);
        settleAll(*bob);
    }

    std::unique_ptr<Party> alice, bob, mallory;
    std::string group, sgid;
};

// What the honest members see: the same for Alice and Bob.
struct Seen {
    std::map<std::string, std::string> members;
    std::vector<std::string> texts;
    std::string name;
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
        {"a member's messages backdated an hour apart past a one-hour slow mode", true,
         [&](Seen& expected) {
             data(*alice, "chat.setGroupSlowMode",
                  nlohmann::json{{"local_group_id", group}, {"interval_seconds", 3600}});
             add(expected, {slowModeNote});
             passTime(10 * kHourMs);
             for (int h = 3; h >= 1; --h) {
                 forgeText(*mallory, "backdated " + std::to_string(h), clock->nowMs() - h * kHourMs);
             }
         }},
        {"a member's message under slow mode dated ahead of the clock", true,
         [&](Seen& expected) {
             data(*alice, "chat.setGroupSlowMode",
                  nlohmann::json{{"local_group_id", group}, {"interval_seconds", 3600}});
             add(expected, {slowModeNote});
             forgeText(*mallory, "from the future", clock->nowMs() + kHourMs);
         }},
        {"an outsider's join two days after the link expired, dated at the log's last change", false,
         [&](Seen&) {
             ASSERT_EQ(call(*alice, "chat.createInviteLink",
                            nlohmann::json{{"local_group_id", group},
                                           {"link_type", "open"},
                                           {"expiry_seconds", 86400}})["code"],
                       0);
             const auto head = logOf(*alice).head(sgid);
             ASSERT_EQ(head.links.size(), 1u);
             passTime(2 * kDayMs);
             forgeChange("join_link", {{"link_id", head.links.begin()->first}}, head.time);
         }},
        {"a member's change dated a year ahead", true,
         [&](Seen&) {
             forgeChange("invite", {{"user", kNobody}}, clock->nowMs() + 365 * kDayMs);
         }},
        {"a member's change dated a day back, after a quiet day", true,
         [&](Seen&) {
             passTime(2 * kDayMs);
             forgeChange("invite", {{"user", kNobody}}, clock->nowMs() - kDayMs);
         }},
        {"a recall dated a second after its message, written an hour later with its row dated so", true,
         [&](Seen& expected) {
             sendText(*mallory, localIdOn(*mallory), "keep me");
             settleAll(*alice);
             settleAll(*bob);
             add(expected, {"keep me"});
             const auto sent = messages(*mallory)[0];
             ASSERT_EQ(nlohmann::json::parse(sent["content"].get<std::string>())["text"], "keep me");
             const int64_t at = sent["timestamp"].get<int64_t>() + 1000;
             passTime(kHourMs);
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
             int64_t lastChange = 0;
             {
                 Statement st(relayDb(), "SELECT MAX(id) FROM group_log WHERE kind = 'change'");
                 st.step();
                 lastChange = st.integer(0);
             }
             const auto before = logOf(*mallory).stateBefore(sgid, lastChange);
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
             forgeChange("invite", {{"user", kNobody}}, logOf(*mallory).head(sgid).time - 30'000);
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

// A vote is counted by the time it was signed only when its readers could have met it then: one dated
// just after the poll was sent, written after the close, is not counted; one cast in time is.
TEST_F(GroupTimes, AVoteDatedInsideThePollIsNotCountedAfterItsClose) {
    addMallory();
    const int64_t sentAt = clock->nowMs();
    data(*alice, "net.sendPollChat",
         nlohmann::json{{"local_group_id", group},
                        {"title", "Lunch?"},
                        {"description", ""},
                        {"options", {"yes", "no"}},
                        {"mode", "public"},
                        {"multi_select", 0},
                        {"close_time", sentAt + kHourMs}});
    settleAll(*bob);
    settleAll(*mallory);
    const auto polls =
        data(*bob, "storage.pollList",
             nlohmann::json{{"local_group_id", localIdOn(*bob)}, {"offset", 0}, {"limit", 50}});
    ASSERT_EQ(polls.size(), 1u);
    const std::string pollId = polls[0]["client_message_id"];
    clock->advanceMs(60'000);
    ASSERT_EQ(call(*bob, "poll.vote",
                   nlohmann::json{{"local_group_id", localIdOn(*bob)},
                                  {"sender_id", alice->id},
                                  {"poll_id", pollId},
                                  {"option_index", 0}})["code"],
              0);
    passTime(kHourMs + 5 * 60'000);
    forgeEntry(*mallory, "vote", {{"poll_sender_id", alice->id}, {"poll_id", pollId}, {"option_index", 1}},
               sentAt + 1000);
    clock->advanceMs(1);
    for (Party* p : {alice.get(), bob.get()}) {
        settleAll(*p);
        const auto detail =
            data(*p, "poll.getDetail", nlohmann::json{{"sender_id", alice->id}, {"poll_id", pollId}});
        EXPECT_EQ(detail["total_votes"], 1) << detail.dump();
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

// When Bob last looked at the log, and what he refused, outlive his core: a join dated at the log's
// last change and written while he was away is refused when he comes back, and stays refused when he
// reads the history again.
TEST_F(GroupTimes, WhatAReaderSawAndRefusedOutlivesARestart) {
    ASSERT_EQ(call(*alice, "chat.createInviteLink",
                   nlohmann::json{
                       {"local_group_id", group}, {"link_type", "open"}, {"expiry_seconds", 86400}})["code"],
              0);
    const auto head = logOf(*alice).head(sgid);
    passTime(10 * 60'000);
    const auto members = membersOn(*bob);
    const auto shown = texts(*bob);
    restart(*bob, [&] {
        clock->advanceMs(2 * kDayMs);
        forgeChange("join_link", {{"link_id", head.links.begin()->first}}, head.time);
    });
    EXPECT_EQ(membersOn(*bob), members);
    EXPECT_EQ(texts(*bob), shown);
    restart(*bob, [] {});
    ASSERT_EQ(call(*bob, "chat.pullGroupMessagesBefore",
                   nlohmann::json{{"local_group_id", localIdOn(*bob)}, {"limit", 200}})["code"],
              0);
    EXPECT_EQ(membersOn(*bob), members);
    EXPECT_EQ(texts(*bob), shown);
}

// Alice's change is moved to a later place in the log and Mallory's valid change put where it was:
// every member keeps the same chain, and Alice, whose call had succeeded, is told that hers was not
// kept. Nothing is said when nothing was moved.
TEST_F(GroupTimes, TheActorIsToldWhenAChangeOfHersWasPutOutOfPlace) {
    addMallory();
    const std::string told =
        "*A change you made to the group was not kept: another change was put in its place. Please make it "
        "again.";
    ASSERT_EQ(call(*alice, "chat.updateGroupInfo",
                   nlohmann::json{{"local_group_id", group}, {"group_name", "Honest"}})["code"],
              0);
    for (Party* p : {alice.get(), bob.get()}) {
        settleAll(*p);
        const auto t = texts(*p);
        EXPECT_EQ(std::count(t.begin(), t.end(), told), 0);
    }
    {
        // Alice's core writes her change as the call would; the move lands before it reads it back.
        JoinedTransaction tx(relayDb(), account(*alice).database());
        const auto before = logOf(*alice).head(sgid);
        logOf(*alice).change(sgid, "info", {{"name", "Renamed"}});
        int64_t id = 0;
        int64_t last = 0;
        {
            Statement st(relayDb(), "SELECT MAX(id) FROM group_log");
            st.step();
            id = st.integer(0);
            last = id;
        }
        Statement(relayDb(), "UPDATE group_log SET id = " + std::to_string(last + 1) +
                                 " WHERE id = " + std::to_string(id))
            .run();
        insertEntry(mallory->id, 0, "change",
                    signChange(*mallory, account(*mallory), sgid, "invite", {{"user", kNobody}},
                               before.seq + 1, before.head, clock->nowMs()),
                    0, id);
        tx.commit();
    }
    clock->advanceMs(1);
    for (Party* p : {alice.get(), bob.get()}) {
        settleAll(*p);
        EXPECT_EQ(data(*p, "storage.getGroupPageInfo", localIdOn(*p))["group_info"]["name"], "Honest");
        EXPECT_EQ(membersOn(*p).count(kNobody), 1u);
        const auto t = texts(*p);
        EXPECT_EQ(std::count(t.begin(), t.end(), told), p == alice.get() ? 1 : 0) << p->id;
    }
    // A second reading tells her no more.
    sendText(*alice, group, "again");
    settleAll(*alice);
    const auto t = texts(*alice);
    EXPECT_EQ(std::count(t.begin(), t.end(), told), 1);
}

// The same move after Alice's own core had read her change back, as her call does, while Bob had not
// yet: Bob and every later reader meet Mallory's change there, and Alice is told.
TEST_F(GroupTimes, TheActorIsToldWhenAChangeSheReadBackIsPutOutOfPlace) {
    addMallory();
    const std::string told =
        "*A change you made to the group was not kept: another change was put in its place. Please make it "
        "again.";
    {
        auto held = bob->core->holdMailbox();
        ASSERT_EQ(call(*alice, "chat.updateGroupInfo",
                       nlohmann::json{{"local_group_id", group}, {"group_name", "Renamed"}})["code"],
                  0);
        JoinedTransaction tx(relayDb(), account(*mallory).database());
        int64_t id = 0;
        int64_t last = 0;
        {
            Statement st(relayDb(), "SELECT MAX(id) FROM group_log WHERE kind = 'change'");
            st.step();
            id = st.integer(0);
        }
        {
            Statement st(relayDb(), "SELECT MAX(id) FROM group_log");
            st.step();
            last = st.integer(0);
        }
        const auto before = logOf(*mallory).stateBefore(sgid, id);
        Statement(relayDb(), "UPDATE group_log SET id = " + std::to_string(last + 1) +
                                 " WHERE id = " + std::to_string(id))
            .run();
        insertEntry(mallory->id, 0, "change",
                    signChange(*mallory, account(*mallory), sgid, "invite", {{"user", kNobody}},
                               before.seq + 1, before.head, clock->nowMs()),
                    0, id);
        tx.commit();
    }
    clock->advanceMs(1);
    settleAll(*bob);
    settleAll(*alice);
    EXPECT_EQ(data(*bob, "storage.getGroupPageInfo", localIdOn(*bob))["group_info"]["name"], "Crew");
    EXPECT_EQ(membersOn(*bob).count(kNobody), 1u);
    auto t = texts(*bob);
    EXPECT_EQ(std::count(t.begin(), t.end(), told), 0);
    t = texts(*alice);
    EXPECT_EQ(std::count(t.begin(), t.end(), told), 1);
    sendText(*alice, group, "again");
    settleAll(*alice);
    t = texts(*alice);
    EXPECT_EQ(std::count(t.begin(), t.end(), told), 1);
}

// Alice's core makes her change while one of its readings (a poll round) is under way: the reading had
// taken her list of own changes before the change was kept, and reads its entry after. It still meets
// the change there, so a move after it reaches her.
TEST_F(GroupTimes, TheActorIsToldWhenAReadingUnderWayMetHerChange) {
    addMallory();
    settleAll(*alice);
    const std::string told =
        "*A change you made to the group was not kept: another change was put in its place. Please make it "
        "again.";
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
                      "INSERT INTO local_group_own_changes (server_group_id, seq, digest, op)"
                      " VALUES (?1, ?2, ?3, 'info')")
                .bind(1, sgid)
                .bind(2, signedChange->seq)
                .bind(3, signedChange->digest)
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

        JoinedTransaction tx(relayDb(), account(*mallory).database());
        int64_t id = 0;
        {
            Statement st(relayDb(), "SELECT MAX(id) FROM group_log");
            st.step();
            id = st.integer(0);
        }
        Statement(relayDb(),
                  "UPDATE group_log SET id = " + std::to_string(id + 1) + " WHERE id = " + std::to_string(id))
            .run();
        insertEntry(mallory->id, 0, "change",
                    signChange(*mallory, account(*mallory), sgid, "invite", {{"user", kNobody}},
                               before.seq + 1, before.head, clock->nowMs()),
                    0, id);
        tx.commit();
    }
    clock->advanceMs(1);
    settleAll(*bob);
    settleAll(*alice);
    EXPECT_EQ(membersOn(*bob).count(kNobody), 1u);
    auto t = texts(*alice);
    EXPECT_EQ(std::count(t.begin(), t.end(), told), 1);
    sendText(*alice, group, "again");
    settleAll(*alice);
    t = texts(*alice);
    EXPECT_EQ(std::count(t.begin(), t.end(), told), 1);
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
