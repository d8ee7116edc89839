// Replays and bent keys in a group. Alice owns a group with Bob and Mallory in it; Mallory can write
// any relay row or file, as every account on the relay can. Each case replays or forges one row or
// entry as she could, then checks what Alice and Bob see afterwards, and that both can still send to
// and read each other.
#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

#include "crypto/base64.h"
#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "group_fixture.h"
#include "groups/group_log.h"
#include "groups/group_state.h"
#include "polls/poll_ledger.h"
#include "polls/poll_ring.h"
#include "social/peer_prekeys.h"
#include "store/database.h"
#include "system/account.h"

namespace corvane::core::testing {
namespace {

class GroupKeyAttacks : public GroupFixture {
protected:
    GroupKeyAttacks() : GroupFixture({.malloryFromTheStart = true}) {}

    // The reactions on the message "first", as the message's metadata holds them.
    nlohmann::json reactionsOnFirst(Party& p) {
        for (const auto& m : messages(p)) {
            if (nlohmann::json::parse(m["content"].get<std::string>())["text"] == "first") {
                const auto meta =
                    nlohmann::json::parse(m.value("metadata", std::string("{}")), nullptr, false);
                return meta.is_object() && meta.contains("reactions") ? meta["reactions"]
                                                                      : nlohmann::json::object();
            }
        }
        return nullptr;
    }
    nlohmann::json firstRef(Party& p) {
        for (const auto& m : messages(p)) {
            if (nlohmann::json::parse(m["content"].get<std::string>())["text"] == "first") {
                return {{"chat_id", localIdOn(p)},
                        {"sender_id", m["sender_id"]},
                        {"client_message_id", m["client_message_id"]}};
            }
        }
        return nullptr;
    }
    void react(Party& p, const std::string& action) {
        auto body = firstRef(p);
        body["emoji"] = "👍";
        body["action"] = action;
        data(p, "chat.react", body);
        clock->advanceMs(1);
    }

    // Alice's anonymous poll with no close time, once all three have read it; its id.
    std::string sendAnonymousPoll() {
        data(*alice, "net.sendPollChat",
             nlohmann::json{{"local_group_id", group},
                            {"title", "Lunch?"},
                            {"description", ""},
                            {"options", {"yes", "no"}},
                            {"mode", "anonymous"},
                            {"multi_select", 0},
                            {"close_time", 0}});
        settleAll();
        return data(
            *bob, "storage.pollList",
            nlohmann::json{
                {"local_group_id", localIdOn(*bob)}, {"offset", 0}, {"limit", 5}})[0]["client_message_id"];
    }

    struct Row {
        int64_t id = 0;
        std::string sender;
        int64_t epoch = 0;
        std::string kind;
        std::vector<uint8_t> body;
    };
    // The last log entry of `kind` from `sender`.
    Row lastRow(const std::string& sender, const std::string& kind) {
        Statement st(relayDb(),
                     "SELECT id, sender_id, epoch, kind, body FROM group_log WHERE server_group_id = ?1"
                     " AND sender_id = ?2 AND kind = ?3 ORDER BY id DESC LIMIT 1");
        st.bind(1, sgid).bind(2, sender).bind(3, kind);
        EXPECT_TRUE(st.step());
        return {st.integer(0), st.text(1), st.integer(2), st.text(3), st.blob(4)};
    }
    // The relay's profile of `p` with a prekey of someone else's making; its signature stays, so it
    // no longer verifies.
    void swapPrekey(Party& p) {
        auto profile = *alice->core->context().relay()->findUser(p.id);
        std::array<uint8_t, crypto_box_PUBLICKEYBYTES> pk{};
        std::array<uint8_t, crypto_box_SECRETKEYBYTES> sk{};
        crypto_box_keypair(pk.data(), sk.data());
        profile["prekey_public_key"] = base64Encode(pk);
        alice->core->context().relay()->publishUser(profile);
    }
};

TEST_F(GroupKeyAttacks, NoReplayedOrBentRowChangesWhatTheMembersSee) {
    struct Case {
        const char* name;
        std::function<void()> forge;
        std::vector<std::string> extra;  // what the honest steps inside the case add to both views
    };
    const std::vector<Case> cases = {
        {"a copy of an add reaction written after its removal",
         [&] {
             react(*bob, "add");
             settleAll();
             const auto added = lastRow(bob->id, "react");
             react(*bob, "remove");
             settleAll();
             insertEntry(added.sender, added.epoch, added.kind, added.body);
         },
         {}},
        {"a banned member's old row sealed anew under the epoch key she kept",
         [&] {
             sendText(*mallory, localIdOn(*mallory), "mine");
             settleAll();
             const auto row = lastRow(mallory->id, "message");
             const auto key = *keyOf(*mallory, row.epoch);
             data(
                 *alice, "storage.http.removeMember",
                 nlohmann::json{
                     {"local_group_id", group}, {"member_user_ids", {mallory->id}}, {"permanent_ban", true}});
             settleAll();
             {
                 Statement st(relayDb(), "UPDATE group_log SET body = ?2 WHERE id = ?1");
                 st.bind(1, row.id)
                     .bindBlob(2, sealEntry(mallory->id, &account(*mallory).identity(), row.epoch, key,
                                            "message", textFields("sealed anew")))
                     .run();
             }
             // History read later: the live reading took "mine" at that place, nothing else.
             for (Party* p : {alice.get(), bob.get()}) {
                 data(*p, "chat.pullGroupMessagesBefore",
                      nlohmann::json{{"local_group_id", localIdOn(*p)}, {"before_uuid", ""}, {"limit", 50}});
             }
         },
         {"mine", "*Alice removed Mallory from the group"}},
        {"a member's rotation sealed only to herself and the owner",
         [&] {
             forgeRotation(*mallory, {alice.get(), mallory.get()});
         },
         {}},
        {"a member's relay prekey swapped for one that does not verify, before the next epoch",
         [&] {
             swapPrekey(*bob);
             // The owner's own step makes the epoch stale; her next message starts the next one.
             data(*alice, "storage.http.removeMember",
                  nlohmann::json{{"local_group_id", group},
                                 {"member_user_ids", {mallory->id}},
                                 {"permanent_ban", false}});
             sendText(*alice, group, "after the swap");
         },
         {"*Alice removed Mallory from the group", "after the swap"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        auto expected = texts(*alice);
        c.forge();
        clock->advanceMs(1);
        settleAll();
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        std::sort(expected.begin(), expected.end());
        for (Party* p : {alice.get(), bob.get()}) {
            EXPECT_EQ(texts(*p), expected) << p->id;
            EXPECT_EQ(reactionsOnFirst(*p), nlohmann::json::object()) << p->id;
        }
        // Nobody was shut out: both still send, and each reads the other.
        sendText(*alice, group, "from alice");
        const auto bobSend = call(*bob, "net.sendPlainTextChat",
                                  nlohmann::json{{"chat_id", localIdOn(*bob)},
                                                 {"chat_type", "G"},
                                                 {"text", "from bob"},
                                                 {"content_type", "text"}});
        EXPECT_EQ(bobSend["code"], 0) << bobSend.dump();
        clock->advanceMs(1);
        settleAll();
        expected.push_back("from alice");
        expected.push_back("from bob");
        std::sort(expected.begin(), expected.end());
        for (Party* p : {alice.get(), bob.get()}) {
            EXPECT_EQ(texts(*p), expected) << p->id;
        }
    }
}

// A signed change dated after the group was disbanded changes nothing, not even by its owner.
TEST_F(GroupKeyAttacks, NoChangeTakesHoldAfterTheGroupWasDisbanded) {
    const std::map<Party*, std::string> locals = {{alice.get(), group}, {bob.get(), localIdOn(*bob)}};
    data(*alice, "chat.dismissGroup", group);
    settleAll();
    forgeChange(*alice, "info", {{"name", "Later"}});
    forgeChange(*alice, "slow_mode", {{"interval", 60}});
    clock->advanceMs(1);
    settleAll();
    for (const auto& [p, local] : locals) {
        const auto info = data(*p, "storage.getGroupPageInfo", local)["group_info"];
        EXPECT_EQ(info["name"], "Crew") << p->id;
        EXPECT_EQ(info["status"], "disbanded") << p->id;
        EXPECT_EQ(info["slow_mode_interval"], 0) << p->id;
    }
}

// An anonymous vote never starts an epoch: after an invitation of a made-up user makes the epoch stale,
// the vote waits for a members' reader to start the next one, so no rotation signed by the voter
// comes just before it.
TEST_F(GroupKeyAttacks, AnAnonymousVoteNeverFollowsARotationOfItsVoter) {
    const std::string pollId = sendAnonymousPoll();
    // No reader renews the epoch while the vote is first cast.
    std::vector<std::unique_lock<std::mutex>> held;
    for (Party* p : {alice.get(), bob.get(), mallory.get()}) {
        held.push_back(p->core->holdMailbox());
    }
    // Made up, but with a key a ring can hold.
    forgeChange(*mallory, "invite", {{"user", Identity::fromEntropy(std::vector<uint8_t>(16, 7)).userId()}});
    const auto vote = [&] {
        return call(*bob, "poll.vote",
                    nlohmann::json{{"local_group_id", localIdOn(*bob)},
                                   {"sender_id", alice->id},
                                   {"poll_id", pollId},
                                   {"option_index", 0}});
    };
    const auto rotationsBy = [&](const std::string& user) {
        int n = 0;
        for (const auto& e : logOf(*alice).entries(sgid, 0, 0, 1000, true)) {
            const auto c = readGroupChange(e);
            n += c && c->op == "rotate" && c->actor == user ? 1 : 0;
        }
        return n;
    };
    const int bobsBefore = rotationsBy(bob->id);
    // Cast while the epoch is stale: refused, with nothing written.
    const auto early = vote();
    EXPECT_EQ(early["code"], kCodeFailed) << early.dump();
    EXPECT_EQ(rotationsBy(bob->id), bobsBefore);
    // A member's reader starts the next epoch; the vote goes in under it.
    held.clear();
    settleAll();
    clock->advanceMs(1);
    const auto cast = vote();
    EXPECT_EQ(cast["code"], 0) << cast.dump();
    EXPECT_EQ(rotationsBy(bob->id), bobsBefore);
    settleAll();
    for (Party* p : {alice.get(), bob.get()}) {
        const auto detail =
            data(*p, "poll.getDetail", nlohmann::json{{"sender_id", alice->id}, {"poll_id", pollId}});
        EXPECT_EQ(detail["total_votes"], 1) << p->id;
    }
}

// Mallory invites a made-up id with no prekey, so Bob's next epoch reaches every member but him; right
// after it she signs a rotation sealed only to Alice and herself. Bob's reader holds back only for a
// member his own epoch could not reach: it starts the next epoch, and Alice's next message reaches
// him. An anonymous vote's ring leaves the made-up id out alike for signer and verifiers.
TEST_F(GroupKeyAttacks, AMadeUpInviteeShutsNoMemberOut) {
    const std::string pollId = sendAnonymousPoll();
    {
        std::vector<std::unique_lock<std::mutex>> held;
        for (Party* p : {alice.get(), bob.get(), mallory.get()}) {
            held.push_back(p->core->holdMailbox());
        }
        forgeChange(*mallory, "invite", {{"user", "made-up-no-prekey"}});
        sendText(*bob, localIdOn(*bob), "bob's epoch");
        const auto changes = logOf(*alice).entries(sgid, 0, 0, 1000, true);
        const auto last = readGroupChange(changes.back());
        ASSERT_TRUE(last && last->op == "rotate" && last->actor == bob->id);
        forgeRotation(*mallory, {alice.get(), mallory.get()});
    }
    settleAll(*bob);
    settleAll(*alice);
    sendText(*alice, group, "from the owner");
    settleAll(*bob);
    const auto t = texts(*bob);
    EXPECT_EQ(std::count(t.begin(), t.end(), "from the owner"), 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), "bob's epoch"), 1);
    settleAll();
    const auto cast = call(*bob, "poll.vote",
                           nlohmann::json{{"local_group_id", localIdOn(*bob)},
                                          {"sender_id", alice->id},
                                          {"poll_id", pollId},
                                          {"option_index", 0}});
    ASSERT_EQ(cast["code"], 0) << cast.dump();
    settleAll();
    for (Party* p : {alice.get(), bob.get(), mallory.get()}) {
        const auto detail =
            data(*p, "poll.getDetail", nlohmann::json{{"sender_id", alice->id}, {"poll_id", pollId}});
        EXPECT_EQ(detail["total_votes"], 1) << p->id;
    }
}

// Mallory breaks her own published prekey and invites a made-up id, so Bob's next epoch can reach
// neither; right after it she signs a rotation sealed only to Alice and herself. The gap was of her
// own making: Bob's own prekey verifies, so his reader starts the next epoch and Alice's next message
// reaches him. Mallory doing it again at once gets no second renewal within the spacing; once it has
// passed, Bob's device renews in a quiet log all the same.
TEST_F(GroupKeyAttacks, AMakerWhoMadeHerselfUnreachableHoldsNoMemberBack) {
    const auto bobsRotations = [&] {
        int count = 0;
        for (const auto& e : logOf(*alice).entries(sgid, 0, 0, 1000, true)) {
            const auto c = readGroupChange(e);
            count += c && c->op == "rotate" && c->actor == bob->id ? 1 : 0;
        }
        return count;
    };
    {
        std::vector<std::unique_lock<std::mutex>> held;
        for (Party* p : {alice.get(), bob.get(), mallory.get()}) {
            held.push_back(p->core->holdMailbox());
        }
        swapPrekey(*mallory);
        forgeChange(*mallory, "invite", {{"user", "made-up-no-prekey"}});
        sendText(*bob, localIdOn(*bob), "bob's epoch");
        ASSERT_EQ(bobsRotations(), 1);
        forgeRotation(*mallory, {alice.get(), mallory.get()});
    }
    settleAll(*bob);
    settleAll(*alice);
    sendText(*alice, group, "from the owner");
    settleAll(*bob);
    auto t = texts(*bob);
    EXPECT_EQ(std::count(t.begin(), t.end(), "from the owner"), 1);
    EXPECT_EQ(bobsRotations(), 2);

    forgeRotation(*mallory, {alice.get(), mallory.get()});
    clock->advanceMs(1);
    settleAll(*bob);
    EXPECT_EQ(bobsRotations(), 2) << "renewed again within the spacing";
    clock->advanceMs(GroupLog::kRenewSpacingMs);
    settleAll(*bob);
    EXPECT_EQ(bobsRotations(), 3);
    settleAll(*alice);
    sendText(*alice, group, "after the spacing");
    settleAll(*bob);
    t = texts(*bob);
    EXPECT_EQ(std::count(t.begin(), t.end(), "after the spacing"), 1);
}

// A private chat seals through the same kept prekey: a relay copy that does not verify shuts nobody
// out there either.
TEST_F(GroupKeyAttacks, APrivateChatSealsToTheKeptPrekeyWhenTheRelaysDoesNotVerify) {
    const auto send = [&](const std::string& text) {
        return call(*alice, "net.sendPlainTextChat",
                    nlohmann::json{
                        {"chat_id", bob->id}, {"chat_type", "P"}, {"text", text}, {"content_type", "text"}});
    };
    ASSERT_EQ(send("hello")["code"], 0);
    clock->advanceMs(1);
    swapPrekey(*bob);
    EXPECT_EQ(send("after the swap")["code"], 0);
    settleAll();
    std::vector<std::string> seen;
    for (const auto& m :
         data(*bob, "storage.getMessages", nlohmann::json{{"chat_id", alice->id}, {"limit", 10}})) {
        if (m["content_type"] == "text") {
            seen.push_back(nlohmann::json::parse(m["content"].get<std::string>())["text"]);
        }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"after the swap", "hello"}));
}

// The prekey a sealing account uses for a peer: the relay's when it verifies and is provably newer
// (a higher signed order; between unordered ones, not one the peer moved away from), else the last
// one kept.
TEST(PeerPrekeys, TheRelaysCopyCountsOnlyWhenVerifiedAndNewer) {
    TempDir dir;
    Database db(dir.sub("account.db"));
    PeerPrekeys keys(db, 1000);
    struct Step {
        std::optional<VerifiedPrekey> published;  // the relay's copy, when its signature verified
        std::optional<std::string> used;
    };
    const std::vector<Step> steps = {
        {std::nullopt, std::nullopt},        // never verified: nothing to seal to
        {VerifiedPrekey{"K1", 0}, "K1"},     // first verified copy
        {std::nullopt, "K1"},                // swapped for one that does not verify
        {VerifiedPrekey{"K2", 0}, "K2"},     // a rotation
        {VerifiedPrekey{"K1", 0}, "K2"},     // the older one put back
        {std::nullopt, "K2"},                //
        {VerifiedPrekey{"K3", 5000}, "K3"},  // a rotation with its signed order
        {VerifiedPrekey{"K4", 3000}, "K3"},  // one signed earlier, never met before
        {VerifiedPrekey{"K5", 5000}, "K3"},  // another of the same moment
        {VerifiedPrekey{"K2", 0}, "K3"},     // an unordered one
        {VerifiedPrekey{"K6", 9000}, "K6"},  // the next rotation
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(keys.choose("bob", steps[i].published), steps[i].used) << "step " << i;
    }
    EXPECT_EQ(PeerPrekeys(db, 2000).choose("bob", std::nullopt), "K6") << "kept across uses";
    EXPECT_EQ(keys.choose("carol", VerifiedPrekey{"K1", 0}), "K1") << "kept per peer";
}

}  // namespace
}  // namespace corvane::core::testing
