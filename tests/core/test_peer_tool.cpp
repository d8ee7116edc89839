/*
 * Tests run a peer child process against Alice's in-process core over one relay folder. They cover
 * a private message each way, an unknown command, and a group where slow mode and a permanent ban
 * hold the peer back. Each test makes its own folder and PeerProcess and first reads the child's
 * ready line for its user id. The child is then driven with JSON commands: call returns the core's
 * reply under reply, and wait returns the matched event and payload, with an optional contains
 * filter.
 */
#include <gtest/gtest.h>

#include "messaging_fixture.h"
#include "peer_child.h"

using namespace corvane::core;
using corvane::core::testing::MessagingFixture;
using corvane::core::testing::PeerProcess;

namespace {

class PeerToolTest : public MessagingFixture {
protected:
    void SetUp() override {
        // The peer runs on the real clock, and a reader refuses group messages dated far ahead of its
        // own: Alice's hand-driven clock starts from the real time too.
        clock->setMs(SystemClock().nowMs());
        start(alice, "Alice");
    }
};

}  // namespace

TEST_F(PeerToolTest, ThePeerReceivesAndAnswers) {
    corvane::core::testing::TempDir peerDir;
    PeerProcess peer(peerDir.path(), relay.path());
    const auto ready = peer.line();
    ASSERT_EQ(ready["ready"], true) << ready.dump();
    const std::string peerId = ready["user_id"];

    const auto sent =
        call(alice, "net.sendPlainTextChat",
             {{"chat_id", peerId}, {"chat_type", "P"}, {"text", "hello peer"}, {"content_type", "text"}});
    ASSERT_EQ(sent["code"], 0);
    // The wait is tied to this message's client_message_id, so a different new-message event
    // cannot satisfy it.
    const auto got = peer.run({{"cmd", "wait"},
                               {"event", "chatMessageNew"},
                               {"contains", sent["data"]["client_message_id"]},
                               {"timeout_ms", 20000}});
    ASSERT_EQ(got["event"], "chatMessageNew") << got.dump();
    // The event payload is a list of messages, and the first one's content is itself JSON text
    // holding the text.
    EXPECT_EQ(nlohmann::json::parse(got["payload"][0]["content"].get<std::string>())["text"], "hello peer");

    const auto answer = peer.run(
        {{"cmd", "call"},
         {"method", "net.sendPlainTextChat"},
         {"args", {{"chat_id", alice.id}, {"chat_type", "P"}, {"text", "hi"}, {"content_type", "text"}}}});
    ASSERT_EQ(answer["reply"]["code"], 0) << answer.dump();
    // Alice waits until the peer's answer, by its client_message_id, appears as received.
    waitMessage(alice, is(answer["reply"]["data"]["client_message_id"], "received"));
    // An unknown command gets an error answer without ending the child, since it is made last on a
    // live process.
    EXPECT_EQ(peer.run({{"cmd", "nonsense"}})["error"], "unknown command");
}

TEST_F(PeerToolTest, ThePeerTalksInAGroupIsHeldBySlowModeAndStaysOutOnceBanned) {
    corvane::core::testing::TempDir peerDir;
    PeerProcess peer(peerDir.path(), relay.path());
    const auto ready = peer.line();
    ASSERT_EQ(ready["ready"], true) << ready.dump();
    const std::string peerId = ready["user_id"];
    auto peerCall = [&](const std::string& method, const nlohmann::json& args) {
        return peer.run({{"cmd", "call"}, {"method", method}, {"args", args}})["reply"];
    };
    // Friendship comes first so the peer can be invited when the group is created.
    ASSERT_EQ(peerCall("http.addFriend", {{"chat_id", alice.id}, {"message", "hi"}})["code"], 0);
    ASSERT_EQ(call(alice, "http.acceptFriend", peerId)["code"], 0);

    const auto created = call(
        alice, "storage.http.createGroup",
        {{"group_name", "Peers"}, {"group_avatar", ""}, {"description", ""}, {"invited_members", {peerId}}});
    ASSERT_EQ(created["code"], 0) << created.dump();
    const std::string group = created["data"]["local_group_id"];
    // Slow mode is set before the peer sends, so its first message passes and the second falls
    // inside the 30-second interval.
    ASSERT_EQ(
        call(alice, "chat.setGroupSlowMode", {{"local_group_id", group}, {"interval_seconds", 30}})["code"],
        0);

    const auto invited = peer.run({{"cmd", "wait"}, {"event", "groupInviteReceived"}, {"timeout_ms", 20000}});
    ASSERT_EQ(invited["event"], "groupInviteReceived") << invited.dump();
    EXPECT_EQ(invited["payload"]["group_name"], "Peers");
    const auto groups = peerCall("http.getMyGroups", "");
    // The peer belongs to no other group, so the first entry is this one.
    ASSERT_EQ(groups["data"].size(), 1u) << groups.dump();
    const std::string peerGroup = groups["data"][0]["local_group_id"];

    const nlohmann::json text = {
        {"chat_id", peerGroup}, {"chat_type", "G"}, {"text", "hi all"}, {"content_type", "text"}};
    const auto sent = peerCall("net.sendPlainTextChat", text);
    ASSERT_EQ(sent["code"], 0) << sent.dump();
    const auto got = waitMessage(alice, [&](const nlohmann::json& m) {
        return m["chat_id"] == group && m["client_message_id"] == sent["data"]["client_message_id"];
    });
    EXPECT_EQ(got["chat_type"], "G");
    // The relay holds the peer's second message however it calls.
    const auto again = peerCall("net.sendPlainTextChat", text);
    EXPECT_EQ(again["code"], kCodeFailed);
    // rfind from position 0 checks that the error message starts with the text.
    EXPECT_EQ(again["message"].get<std::string>().rfind("Slow mode is on", 0), 0u) << again.dump();

    // The open link is made while the peer is still a member. Rejoining through it after the ban
    // tests the ban and not the link.
    const auto link = call(alice, "chat.createInviteLink",
                           {{"local_group_id", group}, {"link_type", "open"}, {"expiry_seconds", 0}});
    ASSERT_EQ(link["code"], 0);
    ASSERT_EQ(
        call(alice, "storage.http.removeMember",
             {{"local_group_id", group}, {"member_user_ids", {peerId}}, {"permanent_ban", true}})["code"],
        0);
    const std::string linkJson = corvane::core::testing::invitationJsonOf(link["data"].get<std::string>());
    ASSERT_FALSE(linkJson.empty());
    const auto rejoin = peerCall("chat.applyToJoinGroup", {{"link_json", linkJson}});
    EXPECT_EQ(rejoin["message"], "You are banned from this group") << rejoin.dump();
}
