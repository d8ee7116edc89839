// Two accounts on one relay play both sides of every friendship flow; each test checks what both
// accounts' screens were told.
#include <gmock/gmock.h>

#include "social/social_notice.h"
#include "social_fixture.h"
#include "system/account.h"

using namespace corvane::core;
using corvane::core::testing::SocialFixture;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using json = nlohmann::json;

namespace {

// Fixture in which Alice and Bob join the shared relay before each test. The helpers wrap the core
// calls the tests repeat. Each test drives both accounts and then settles each one to read what
// its screens were told.
class FriendFlows : public SocialFixture {
protected:
    void SetUp() override {
        alice = join("Alice");
        bob = join("Bob");
    }

    json requestsOf(Party& p) { return data(p, "storage.getFriendRequests"); }
    int statusOf(Party& p, const Party& peer) {
        // The status comes back as an integer. As the tests below use it, 0 is no relationship, 1
        // is friends and 2 is blocked, the same numbers they pass to
        // storage.changeRelationshipStatus.
        return data(p, "storage.getRelationshipStatus", peer.id).get<int>();
    }
    json ask(Party& from, const Party& to, const std::string& message = "hello") {
        // The request names the receiver by its id in chat_id. The message defaults to "hello"; a
        // body with no message field is refused, as the bad-bodies test shows.
        return call(from, "http.addFriend", json{{"chat_id", to.id}, {"message", message}});
    }

    std::unique_ptr<Party> alice, bob;
};

TEST_F(FriendFlows, RequestThenAcceptMakesFriendsWithAConversationOnBothSides) {
    ASSERT_EQ(ask(*alice, *bob, "first")["code"], 0);
    // A second request before any answer replaces the waiting one, so Bob later lists exactly one
    // request, carrying "second".
    ASSERT_EQ(ask(*alice, *bob, "second")["code"], 0);  // updates the waiting request
    // Bob's events from the two requests are collected before the unread flag is read, so the flag
    // is still set when it is checked.
    auto bobSaw = settle(*bob);
    EXPECT_THAT(names(bobSaw), Contains("friendRequest"));
    EXPECT_EQ(data(*bob, "storage.hasUnreadFriendRequests"), true);

    const auto incoming = requestsOf(*bob);
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0]["chat_id"], alice->id);
    EXPECT_EQ(incoming[0]["sender_id"], alice->id);
    EXPECT_EQ(incoming[0]["status"], "pending");
    EXPECT_EQ(incoming[0]["message"], "second");
    EXPECT_EQ(data(*bob, "storage.hasUnreadFriendRequests"), false);  // listing them counts as seen
    const auto outgoing = requestsOf(*alice);
    ASSERT_EQ(outgoing.size(), 1u);
    EXPECT_EQ(outgoing[0]["chat_id"], bob->id);
    EXPECT_EQ(outgoing[0]["sender_id"], alice->id);
    // Alice is settled here so that aliceEvents below holds what the accept caused, not what her
    // own requests did.
    settle(*alice);

    ASSERT_EQ(call(*bob, "http.acceptFriend", alice->id)["code"], 0);
    const auto bobEvents = settle(*bob);
    const auto aliceEvents = settle(*alice);
    // Both sides get the relationship, contact-list and conversation updates. Only the sender gets
    // the friendRequestAccept toast, as the next checks show.
    for (const auto* events : {&bobEvents, &aliceEvents}) {
        EXPECT_THAT(names(*events), Contains("friendRelationshipChanged"));
        EXPECT_THAT(names(*events), Contains("friendContactsUpdate"));
        EXPECT_THAT(names(*events), Contains("conversationUpdate"));
    }
    const auto* toast = find(aliceEvents, "friendRequestAccept");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->payload, "Bob accepted your friend request");
    EXPECT_EQ(find(bobEvents, "friendRequestAccept"), nullptr);

    // One system message, the same on both sides, in the private chat with the other.
    const auto* bobNew = find(bobEvents, "chatMessageNew");
    const auto* aliceNew = find(aliceEvents, "chatMessageNew");
    ASSERT_NE(bobNew, nullptr);
    ASSERT_NE(aliceNew, nullptr);
    const auto bobMsg = json::parse(bobNew->payload)[0];
    const auto aliceMsg = json::parse(aliceNew->payload)[0];
    EXPECT_EQ(bobMsg["chat_id"], alice->id);
    EXPECT_EQ(aliceMsg["chat_id"], bob->id);
    // The two copies share one client_message_id: one system message stored in each side's private
    // chat, keyed by the other user's id.
    EXPECT_EQ(bobMsg["client_message_id"], aliceMsg["client_message_id"]);
    EXPECT_EQ(aliceMsg["content_type"], "system");
    const auto payload = json::parse(aliceMsg["content"].get<std::string>())["system_message_payload"];
    EXPECT_EQ(payload["l10n_key"], "msgFriendRequestAccepted");
    // The plain text names both users from the accepter's side, and the first argument points at
    // Bob by his user id.
    EXPECT_EQ(payload["plain_text"], "Bob accepted Alice's friend request");
    EXPECT_EQ(payload["args"][0]["meta"]["user_id"], bob->id);

    EXPECT_EQ(statusOf(*alice, *bob), 1);
    EXPECT_EQ(statusOf(*bob, *alice), 1);
    EXPECT_EQ(data(*alice, "storage.http.getFriendsPaged",
                   json{{"offset", 0}, {"limit", 500}, {"query", ""}})[0]["user_id"],
              bob->id);
    EXPECT_EQ(data(*bob, "storage.getContactSelectData",
                   json{{"include_groups", false}})["all_friends"][0]["nickname"],
              "Alice");
    // After the accept, the sender's own request is kept in her list with status "accepted" rather
    // than removed.
    EXPECT_EQ(requestsOf(*alice)[0]["status"], "accepted");
    EXPECT_NE(ask(*alice, *bob)["code"], 0);  // already friends
}

TEST_F(FriendFlows, RejectShowsRejectedToTheSenderAndCanThenBeWithdrawn) {
    ask(*alice, *bob);
    settle(*bob);
    settle(*alice);
    ASSERT_EQ(call(*bob, "http.rejectFriend", alice->id)["code"], 0);
    EXPECT_THAT(names(settle(*alice)), Contains("friendRequest"));
    EXPECT_EQ(requestsOf(*alice)[0]["status"], "rejected");
    EXPECT_EQ(requestsOf(*bob)[0]["status"], "rejected");  // the receiver's screen calls it declined
    EXPECT_NE(call(*bob, "http.acceptFriend", alice->id)["code"], 0);
    // A rejected request cannot be accepted afterwards, and the relationship stays at 0.
    EXPECT_EQ(statusOf(*bob, *alice), 0);

    // deleteFriendRequest takes the other party's id as request_message_id; from Alice, Bob's id
    // names the request she sent.
    ASSERT_EQ(call(*alice, "http.deleteFriendRequest", json{{"request_message_id", bob->id}})["code"], 0);
    EXPECT_THAT(requestsOf(*alice), IsEmpty());
    EXPECT_THAT(requestsOf(*bob), IsEmpty());
}

TEST_F(FriendFlows, IgnoreHidesTheRequestFromTheReceiverOnly) {
    ask(*alice, *bob);
    settle(*bob);
    settle(*alice);
    ASSERT_EQ(call(*bob, "http.ignoreFriend", json{{"request_message_id", alice->id}})["code"], 0);
    EXPECT_THAT(requestsOf(*bob), IsEmpty());
    EXPECT_EQ(data(*bob, "storage.hasUnreadFriendRequests"), false);
    EXPECT_EQ(requestsOf(*alice)[0]["status"], "pending");
    // Ignoring is not reported to the sender: her request stays pending, and she gets no
    // friendRequest event.
    EXPECT_THAT(names(settle(*alice)), Not(Contains("friendRequest")));
    // The one who ignored it reads the unread flag again.
    EXPECT_THAT(names(settle(*bob)), Contains("friendRequest"));

    // Asking again does not bring it back to the one who ignored it.
    ask(*alice, *bob, "again");
    EXPECT_THAT(names(settle(*bob)), Not(Contains("friendRequest")));
    EXPECT_THAT(requestsOf(*bob), IsEmpty());
}

TEST_F(FriendFlows, DeleteWithdrawsTheRequestOnBothSides) {
    ask(*alice, *bob);
    settle(*bob);
    ASSERT_EQ(call(*alice, "http.deleteFriendRequest", json{{"request_message_id", bob->id}})["code"], 0);
    // A withdrawal is pushed to the receiver as a friendRequest event. The accept after it fails
    // because nothing is left to accept.
    EXPECT_THAT(names(settle(*bob)), Contains("friendRequest"));
    EXPECT_THAT(requestsOf(*bob), IsEmpty());
    EXPECT_THAT(requestsOf(*alice), IsEmpty());
    EXPECT_NE(call(*bob, "http.acceptFriend", alice->id)["code"], 0);
    // Only the sender withdraws: the receiver's chat id names no request of its own.
    ask(*alice, *bob);
    EXPECT_NE(call(*bob, "http.deleteFriendRequest", json{{"request_message_id", alice->id}})["code"], 0);
}

TEST_F(FriendFlows, BlockIsOneSidedSilentAndDropsWhatTheBlockedUserSends) {
    befriend(*alice, *bob);
    // Status 2 is set on Bob's side only. Alice still counts him a friend at status 1 and is sent
    // no event.
    ASSERT_EQ(
        call(*bob, "storage.changeRelationshipStatus", json{{"user_id", alice->id}, {"status", 2}})["code"],
        0);
    EXPECT_THAT(names(settle(*bob)), Contains("friendRelationshipChanged"));
    EXPECT_THAT(settle(*alice), IsEmpty());  // not told
    EXPECT_EQ(statusOf(*bob, *alice), 2);
    EXPECT_EQ(statusOf(*alice, *bob), 1);
    EXPECT_EQ(
        data(*bob, "storage.http.getBlockedUsersPaged", json{{"offset", 0}, {"limit", 200}})[0]["user_id"],
        alice->id);
    EXPECT_THAT(
        data(*bob, "storage.http.getFriendsPaged", json{{"offset", 0}, {"limit", 500}, {"query", ""}}),
        IsEmpty());

    // Her profile change no longer reaches his screens; neither does a request.
    auto me = data(*alice, "getCurrentUser");
    me["nickname"] = "Alice 2";
    ASSERT_EQ(call(*alice, "storage.http.updateMyProfile", me)["code"], 0);
    EXPECT_THAT(settle(*bob), IsEmpty());
    // Alice first drops Bob to status 0 on her side. Her own request is then refused because of
    // Bob's block, not because she still counts him a friend.
    call(*alice, "storage.changeRelationshipStatus", json{{"user_id", bob->id}, {"status", 0}});
    EXPECT_NE(ask(*alice, *bob)["code"], 0);
    EXPECT_NE(ask(*bob, *alice)["code"], 0);  // a block either way refuses requests
    EXPECT_THAT(names(settle(*bob)), Not(Contains("friendRequest")));
}

TEST_F(FriendFlows, UnblockGoesBackToNoRelationshipNotToFriends) {
    befriend(*alice, *bob);
    auto carol = join("Carol");
    for (const auto* who : {alice.get(), carol.get()}) {
        // Bob blocks both Alice and Carol. He then unblocks Alice by status 0 and passes both ids
        // to batchUnblockUsers, which still returns code 0 with Alice already unblocked.
        call(*bob, "storage.changeRelationshipStatus", json{{"user_id", who->id}, {"status", 2}});
    }
    ASSERT_EQ(
        call(*bob, "storage.changeRelationshipStatus", json{{"user_id", alice->id}, {"status", 0}})["code"],
        0);
    EXPECT_EQ(statusOf(*bob, *alice), 0);
    ASSERT_EQ(call(*bob, "storage.batchUnblockUsers", json{{"user_ids", {carol->id, alice->id}}})["code"], 0);
    EXPECT_EQ(statusOf(*bob, *carol), 0);
    EXPECT_THAT(data(*bob, "storage.http.getBlockedUsersPaged", json{{"offset", 0}, {"limit", 200}}),
                IsEmpty());
    // Bob may ask again; Alice, who still counts him a friend, settles it by accepting.
    ASSERT_EQ(ask(*bob, *alice)["code"], 0);
    ASSERT_EQ(call(*alice, "http.acceptFriend", bob->id)["code"], 0);
    // The unblock left Bob at 0; only Alice's accept of his new request brings him back to 1.
    EXPECT_EQ(statusOf(*bob, *alice), 1);
}

TEST_F(FriendFlows, RemovingAFriendEndsItOnBothSides) {
    befriend(*alice, *bob);
    ASSERT_EQ(
        call(*alice, "storage.changeRelationshipStatus", json{{"user_id", bob->id}, {"status", 0}})["code"],
        0);
    const auto bobEvents = settle(*bob);
    EXPECT_THAT(names(bobEvents), Contains("friendRelationshipChanged"));
    EXPECT_THAT(names(bobEvents), Contains("friendContactsUpdate"));
    // The event's JSON payload carries the new status, here 0 for no relationship.
    EXPECT_EQ(json::parse(find(bobEvents, "friendRelationshipChanged")->payload)["status"], 0);
    EXPECT_EQ(statusOf(*alice, *bob), 0);
    EXPECT_EQ(statusOf(*bob, *alice), 0);
    EXPECT_EQ(ask(*bob, *alice)["code"], 0);  // strangers again, so a new request is fine
}

// Each refused call here leaves Bob with no events: a request to oneself, an unknown chat_id, a
// body without message, setting status 1 directly, and a status given as a string.
TEST_F(FriendFlows, RequestsAreRefusedForOneselfUnknownUsersAndBadBodies) {
    EXPECT_NE(ask(*alice, *alice)["code"], 0);
    EXPECT_NE(call(*alice, "http.addFriend", json{{"chat_id", "NoSuchUser"}, {"message", ""}})["code"], 0);
    EXPECT_NE(call(*alice, "http.addFriend", json{{"chat_id", bob->id}})["code"], 0);
    EXPECT_NE(
        call(*alice, "storage.changeRelationshipStatus", json{{"user_id", bob->id}, {"status", 1}})["code"],
        0);
    EXPECT_NE(
        call(*alice, "storage.changeRelationshipStatus", json{{"user_id", bob->id}, {"status", "2"}})["code"],
        0);
    EXPECT_THAT(settle(*bob), IsEmpty());
}

TEST_F(FriendFlows, ANoticeThatIsForgedOrRedirectedIsDropped) {
    ask(*alice, *bob);
    settle(*bob);
    // The relay is written through directly, so these envelopes skip every check the core makes
    // when it posts a notice itself.
    auto relay = bob->core->context().relay();
    // Signed by nobody: a notice claiming to come from Alice.
    const std::string forged = json{
        {"notice", json{{"type", "friend_accepted"}, {"from", alice->id}, {"to", bob->id}}.dump()},
        {"sig", "AAAA"}}.dump();
    // The notice claims Alice accepted Bob's request, but its signature was never made by her key,
    // so Bob's core must drop it.
    relay->post(alice->id, bob->id, kSocialEnvelopeKind, std::vector<uint8_t>(forged.begin(), forged.end()));
    // Alice's genuine notice to someone else, replayed into Bob's mailbox (nobody reads that mailbox).
    postNotice(alice->core->context(), *alice->core->context().account(), "Elsewhere",
               {{"type", "friend_request"}});
    const auto elsewhere = relay->fetch("Elsewhere", 10);
    ASSERT_EQ(elsewhere.size(), 1u);
    // The body is genuinely signed by Alice, but it names another recipient, so posting it to
    // Bob's mailbox must still show him nothing.
    relay->post(alice->id, bob->id, kSocialEnvelopeKind, elsewhere[0].body);
    EXPECT_THAT(settle(*bob), IsEmpty());
}

TEST_F(FriendFlows, MessagesFromABlockedUserAreDroppedAndStillArriveAfterAPrekeyRotation) {
    befriend(*alice, *bob);
    const auto send = [&](const std::string& text) {
        return call(*alice, "net.sendPlainTextChat",
                    json{{"chat_id", bob->id}, {"chat_type", "P"}, {"text", text}, {"content_type", "text"}});
    };
    // received lists the content_type of every message inside chatMessageNew events, so a
    // delivered text can be told apart from system messages.
    const auto received = [&](const std::vector<corvane::core::testing::EventClient::Event>& events) {
        std::vector<std::string> kinds;
        for (const auto& e : events) {
            if (e.name == "chatMessageNew") {
                for (const auto& m : json::parse(e.payload)) {
                    kinds.push_back(m["content_type"]);
                }
            }
        }
        return kinds;
    };
    // The accepted request left its system message in the conversation on both sides.
    const auto conversations = data(*bob, "storage.getConversations");
    // The friendship produced exactly one conversation on Bob's side, titled with Alice's
    // nickname.
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0]["chat_id"], alice->id);
    EXPECT_EQ(conversations[0]["display_name"], "Alice");

    // The test clock moves 25 hours (25 * 3600 * 1000 ms) before Bob rotates his prekey. Alice is
    // settled before she sends, and her text must still arrive.
    clock->advanceMs(25 * 3600 * 1000LL);
    ASSERT_EQ(call(*bob, "security.rotatePrekey")["code"], 0);
    settle(*alice);
    ASSERT_EQ(send("after rotation")["code"], 0);
    EXPECT_THAT(received(settle(*bob)), Contains("text"));

    call(*bob, "storage.changeRelationshipStatus", json{{"user_id", alice->id}, {"status", 2}});
    settle(*bob);
    // The send's result is not checked: while Bob blocks Alice, the test only requires that
    // nothing she sends reaches his screens.
    send("while blocked");
    EXPECT_THAT(received(settle(*bob)), IsEmpty());
}

}  // namespace
