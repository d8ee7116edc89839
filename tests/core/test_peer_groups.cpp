// Groups with corvane-peer as the other member: both ways with a picture, joining by either kind of
// link, and an anonymous vote the poll's creator cannot trace.
#include <gtest/gtest.h>

#include <thread>

#include "messaging_fixture.h"
#include "peer_child.h"

using namespace corvane::core;
using corvane::core::testing::MessagingFixture;
using corvane::core::testing::PeerProcess;
using corvane::core::testing::TempDir;

namespace {

// The smallest PNG header that says 3 x 2 pixels, and some bytes after it.
std::string pngBytes(const std::string& tail) {
    // The eight-byte PNG signature comes first, then the length and type of the IHDR chunk.
    std::string b = "\x89PNG\r\n\x1a\n";
    // The explicit length keeps the embedded zero bytes, which a plain C string would cut off at
    // the first NUL.
    b += std::string("\0\0\0\x0dIHDR", 8);
    // Width 3 and height 2, each as a big-endian 32-bit number, in the same way that keeps the
    // zero bytes.
    b += std::string("\0\0\0\x03\0\0\0\x02", 8);
    // The tail is all that tells two pictures apart, so the byte-for-byte checks prove which
    // side's file arrived.
    return b + tail;
}

// Alice runs as an in-process core on the fixture's clock, and the peer runs as a child process.
// Both are pointed at the same relay folder, and every peer action is a JSON command sent to that
// child.
class PeerGroups : public MessagingFixture {
protected:
    void SetUp() override {
        // The peer keeps the machine's time, and each reader checks signed times against its own:
        // the two clocks agree as two honest devices' do.
        clock->setMs(SystemClock().nowMs());
        // Alice is started before the peer, so she already exists when the peer comes up on the
        // shared relay.
        start(alice, "Alice");
        peer = std::make_unique<PeerProcess>(peerDir.path(), relay.path());
        // The first line the child prints must report ready with its user id. Every helper below
        // needs peerId, so the setup stops here otherwise.
        const auto ready = peer->line();
        ASSERT_EQ(ready["ready"], true) << ready.dump();
        peerId = ready["user_id"];
    }
    // Resetting the pointer ends the child process at teardown, before the fixture's members and
    // folders are destroyed.
    void TearDown() override { peer.reset(); }

    // Only the reply member of the child's answer is returned, so callers read code and data from
    // it directly.
    nlohmann::json peerCall(const std::string& method, const nlohmann::json& args) {
        return peer->run({{"cmd", "call"}, {"method", method}, {"args", args}})["reply"];
    }
    // Unlike peerCall, this returns the whole answer, so callers check its event field to learn
    // whether the wait matched within the 20-second timeout. The contains filter is sent only when
    // given.
    nlohmann::json peerWait(const std::string& event, const std::string& contains = {}) {
        nlohmann::json cmd = {{"cmd", "wait"}, {"event", event}, {"timeout_ms", 20000}};
        if (!contains.empty()) {
            cmd["contains"] = contains;
        }
        return peer->run(cmd);
    }
    // The peer sends the request and Alice accepts it. Callers wrap this in
    // ASSERT_NO_FATAL_FAILURE because an ASSERT here only ends this helper.
    void befriendPeer() {
        ASSERT_EQ(peerCall("http.addFriend", {{"chat_id", alice.id}, {"message", "hi"}})["code"], 0);
        ASSERT_EQ(call(alice, "http.acceptFriend", peerId)["code"], 0);
    }
    // EXPECT is used rather than ASSERT because the helper returns a value. A failed creation is
    // recorded, and the caller then gets whatever local_group_id holds.
    std::string createGroup(const std::string& name, const std::vector<std::string>& members) {
        const auto created = call(
            alice, "storage.http.createGroup",
            {{"group_name", name}, {"group_avatar", ""}, {"description", ""}, {"invited_members", members}});
        EXPECT_EQ(created["code"], 0) << created.dump();
        return created["data"]["local_group_id"];
    }
    // The peer's local id of the group named `name`, "" while it has none.
    std::string peerGroupId(const std::string& name) {
        // The child's getMyGroups takes no arguments, so an empty string is passed as args.
        const auto groups = peerCall("http.getMyGroups", "");
        for (const auto& g : groups["data"]) {
            if (g["name"] == name) {
                return g["local_group_id"];
            }
        }
        // An empty id lets callers tell whether the invite or join has reached the peer yet.
        return {};
    }
    // The peer's copy of a message, once `match` accepts it; polled within a bound so a lost
    // message fails the case instead of hanging it.
    nlohmann::json peerMessage(const std::string& chat,
                               const std::function<bool(const nlohmann::json&)>& match) {
        // At most 400 rounds of 50 ms, about 20 seconds plus the calls themselves, each reading
        // the newest 50 messages of the chat.
        for (int i = 0; i < 400; ++i) {
            const auto page = peerCall("storage.getMessages", {{"chat_id", chat}, {"limit", 50}});
            for (const auto& m : page["data"]) {
                if (match(m)) {
                    return m;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // A null result follows the failure, so callers assert is_null before reading fields.
        ADD_FAILURE() << "the peer never had the message";
        return nlohmann::json();
    }
    // The peer's stored file lives under support/prod/users/<peerId>/files, sharded by the first
    // two and the next two characters of the id. For example, id abcd1234 with .png gives
    // files/ab/cd/abcd1234.png.
    std::string peerFile(const nlohmann::json& m, const std::string& ext) {
        const std::string id = m["asset_file_id"];
        return peerDir.sub("support") + "/prod/users/" + peerId + "/files/" + id.substr(0, 2) + "/" +
               id.substr(2, 2) + "/" + id + ext;
    }
    // The same group image body serves both directions. fromPeer chooses whether the child or
    // Alice starts the send, and chat must be that sender's own local id of the group.
    nlohmann::json sendPicture(const std::string& chat, const std::string& path, bool fromPeer) {
        const nlohmann::json body = {
            {"chat_type", "G"}, {"chat_id", chat}, {"file_path", path}, {"content_type", "image"},
            {"original", true}, {"duration", 0},   {"effect", ""}};
        return fromPeer ? peerCall("net.startSendAsset", body) : call(alice, "net.startSendAsset", body);
    }
    // Only a done asset qualifies, so the stored file is complete before anyone compares its
    // bytes.
    static std::function<bool(const nlohmann::json&)> doneImage() {
        return [](const nlohmann::json& m) {
            return m["content_type"] == "image" && m["asset_status"] == "done";
        };
    }

    TempDir peerDir;
    std::unique_ptr<PeerProcess> peer;
    std::string peerId;
};

}  // namespace

TEST_F(PeerGroups, BothWaysWithAPictureInAGroup) {
    ASSERT_NO_FATAL_FAILURE(befriendPeer());
    // Inviting the peer at creation is allowed only after the friendship set up on the line above.
    const auto group = createGroup("Pictures", {peerId});
    // The contains filter ties the wait to this group's invite event.
    ASSERT_EQ(peerWait("groupInviteReceived", "Pictures")["event"], "groupInviteReceived");
    // The peer has its own local id for the group, distinct from Alice's, and every peer call in
    // this group uses it.
    const auto theirs = peerGroupId("Pictures");
    ASSERT_FALSE(theirs.empty());

    // Alice's text and picture reach the peer's copy of the group, the picture byte for byte.
    ASSERT_EQ(
        call(alice, "net.sendPlainTextChat",
             {{"chat_id", group}, {"chat_type", "G"}, {"text", "look"}, {"content_type", "text"}})["code"],
        0);
    const std::string hers = pngBytes("alice's picture");
    ASSERT_EQ(sendPicture(group, writeFile("hers.png", hers), false)["code"], 0);
    // The image is awaited before the text, though the text was sent first. Both searches scan the
    // same page of messages, so order does not matter.
    const auto got = peerMessage(theirs, doneImage());
    ASSERT_FALSE(got.is_null());
    EXPECT_EQ(got["sender_id"], alice.id);
    EXPECT_EQ(got["chat_type"], "G");
    EXPECT_EQ(readFile(peerFile(got, ".png")), hers);
    const auto text =
        peerMessage(theirs, [](const nlohmann::json& m) { return m["content_type"] == "text"; });
    EXPECT_EQ(nlohmann::json::parse(text["content"].get<std::string>())["text"], "look");

    // The peer's picture back, in Alice's copy of the group.
    const std::string mine = pngBytes("the peer's picture");
    // The peer sends into its own copy, theirs, and Alice must see it arrive in hers, group.
    const auto sent = sendPicture(theirs, writeFile("theirs.png", mine), true);
    ASSERT_EQ(sent["code"], 0) << sent.dump();
    // The filter matches on chat, sender and a finished image, so Alice's own picture in the same
    // group cannot satisfy it.
    const auto back = waitMessage(alice, [&](const nlohmann::json& m) {
        return m["chat_id"] == group && m["sender_id"] == peerId && doneImage()(m);
    });
    ASSERT_FALSE(back.is_null());
    EXPECT_EQ(readFile(localPath(alice, back["asset_file_id"], ".png")), mine);
}

TEST_F(PeerGroups, AnOpenLinkJoinsAtOnceAndAnApprovalLinkJoinsOnceApproved) {
    // Open: joined at once, told so, and a member that can talk.
    const auto open = createGroup("Open door", {});
    const auto openLink = call(alice, "chat.createInviteLink",
                               {{"local_group_id", open}, {"link_type", "open"}, {"expiry_seconds", 0}});
    ASSERT_EQ(openLink["code"], 0) << openLink.dump();
    // invitationJsonOf turns the created link data into the link_json that the peer's calls take.
    const auto openJson = corvane::core::testing::invitationJsonOf(openLink["data"]);
    // Reading the link info before applying checks that the peer decodes the link's kind from the
    // link alone.
    ASSERT_EQ(peerCall("chat.getInviteLinkInfo", {{"link_json", openJson}})["data"]["link_type"], "open");
    ASSERT_EQ(peerCall("chat.applyToJoinGroup", {{"link_json", openJson}})["code"], 0);
    EXPECT_EQ(peerWait("groupJoinedViaLink")["payload"]["group_name"], "Open door");
    const auto openHere = peerGroupId("Open door");
    ASSERT_FALSE(openHere.empty());
    ASSERT_EQ(
        peerCall(
            "net.sendPlainTextChat",
            {{"chat_id", openHere}, {"chat_type", "G"}, {"text", "in"}, {"content_type", "text"}})["code"],
        0);
    // Alice holding a message from the peer in the open group proves the membership works both
    // ways.
    waitMessage(alice,
                [&](const nlohmann::json& m) { return m["chat_id"] == open && m["sender_id"] == peerId; });

    // Approval (no expiry: Alice's core runs on the fixture's hand-driven clock, the peer on the real
    // one): the application waits, the owner sees it and approves, and then the peer is a member.
    const auto guarded = createGroup("Guarded", {});
    const auto link = call(alice, "chat.createInviteLink",
                           {{"local_group_id", guarded}, {"link_type", "approval"}, {"expiry_seconds", 0}});
    ASSERT_EQ(link["code"], 0) << link.dump();
    const auto json = corvane::core::testing::invitationJsonOf(link["data"]);
    const auto info = peerCall("chat.getInviteLinkInfo", {{"link_json", json}});
    ASSERT_EQ(info["data"]["link_type"], "approval") << info.dump();
    ASSERT_EQ(peerCall("chat.applyToJoinGroup", {{"link_json", json}})["code"], 0);
    // This is checked right after applying and before the owner acts, so a pending application
    // must not show up as a group.
    EXPECT_TRUE(peerGroupId("Guarded").empty()) << "an application is not a membership";
    const auto asked = waitEvent(alice, "groupJoinRequest");
    EXPECT_EQ(asked["requester_id"], peerId);
    EXPECT_EQ(asked["local_group_id"], guarded);
    // Exactly one pending request is expected, and its id is what the approval call takes.
    const auto pending = call(alice, "chat.getPendingJoinRequests", {{"local_group_id", guarded}});
    ASSERT_EQ(pending["data"].size(), 1u) << pending.dump();
    EXPECT_EQ(pending["data"][0]["requester_id"], peerId);
    ASSERT_EQ(call(alice, "chat.approveJoinRequest",
                   {{"local_group_id", guarded}, {"request_id", pending["data"][0]["id"]}})["code"],
              0);
    const auto approved = peerWait("groupJoinApproved");
    ASSERT_EQ(approved["event"], "groupJoinApproved") << approved.dump();
    const auto here = peerGroupId("Guarded");
    ASSERT_FALSE(here.empty());
    // The approval event carries the peer's own local id of the group, the same one getMyGroups
    // lists.
    EXPECT_EQ(approved["payload"]["local_group_id"], here);
    ASSERT_EQ(
        peerCall(
            "net.sendPlainTextChat",
            {{"chat_id", here}, {"chat_type", "G"}, {"text", "thanks"}, {"content_type", "text"}})["code"],
        0);
    const auto thanks = waitMessage(alice, [&](const nlohmann::json& m) {
        return m["chat_id"] == guarded && m["sender_id"] == peerId && m["content_type"] == "text";
    });
    EXPECT_EQ(nlohmann::json::parse(thanks["content"].get<std::string>())["text"], "thanks");
    // Once approved, the request leaves the owner's pending list.
    EXPECT_TRUE(call(alice, "chat.getPendingJoinRequests", {{"local_group_id", guarded}})["data"].empty());
}

// The peer applies through an approval link and withdraws, one application or a list of them: the
// owner's core is told, so its count and list of requests drop the application at once.
TEST_F(PeerGroups, AWithdrawnApplicationLeavesTheAdminsRequests) {
    // Each round builds its own group with a name taken from the method, so the lookup by name
    // below finds this round's application and not the last one's.
    for (const char* method : {"chat.deleteMyGroupApplication", "chat.batchDeleteMyGroupApplications"}) {
        SCOPED_TRACE(method);
        const std::string name = std::string("Guarded by ") + method;
        const auto guarded = createGroup(name, {});
        const auto link =
            call(alice, "chat.createInviteLink",
                 {{"local_group_id", guarded}, {"link_type", "approval"}, {"expiry_seconds", 0}});
        ASSERT_EQ(link["code"], 0) << link.dump();
        const auto json = corvane::core::testing::invitationJsonOf(link["data"]);
        ASSERT_EQ(peerCall("chat.applyToJoinGroup", {{"link_json", json}})["code"], 0);
        ASSERT_EQ(waitEvent(alice, "groupJoinRequest")["local_group_id"], guarded);
        // pending_request_count is read fresh on each call, so the same lambda checks the count
        // before and after the withdrawal.
        const auto pendingCount = [&] {
            return call(alice, "storage.getGroupPageInfo", guarded)["data"]["pending_request_count"];
        };
        ASSERT_EQ(pendingCount(), 1);

        std::string application;
        const auto applications = peerCall("chat.getMyGroupApplications", "");
        for (const auto& a : applications["data"]) {
            if (a["group_name"] == name) {
                // The application is keyed by the peer's local_group_id, not by Alice's guarded
                // id.
                application = a["local_group_id"];
            }
        }
        ASSERT_FALSE(application.empty());
        // The single call takes one local_group_id, and the batch call takes a list of them under
        // local_group_ids.
        const bool one = std::string(method) == "chat.deleteMyGroupApplication";
        const nlohmann::json body = one ? nlohmann::json{{"local_group_id", application}}
                                        : nlohmann::json{{"local_group_ids", {application}}};
        ASSERT_EQ(peerCall(method, body)["code"], 0);
        // The owner's core learns of the withdrawal through this event, and the count and list are
        // checked only after it arrives.
        const auto processed = waitEvent(alice, "groupJoinRequestProcessed");
        EXPECT_EQ(processed["local_group_id"], guarded);
        EXPECT_EQ(pendingCount(), 0);
        EXPECT_TRUE(
            call(alice, "chat.getPendingJoinRequests", {{"local_group_id", guarded}})["data"].empty());
    }
}

TEST_F(PeerGroups, TheCreatorOfAnAnonymousPollGetsNoVotersOnlyTheCount) {
    ASSERT_NO_FATAL_FAILURE(befriendPeer());
    const auto group = createGroup("Votes", {peerId});
    ASSERT_EQ(peerWait("groupInviteReceived", "Votes")["event"], "groupInviteReceived");
    const auto theirs = peerGroupId("Votes");
    ASSERT_FALSE(theirs.empty());
    ASSERT_EQ(call(alice, "net.sendPollChat",
                   {{"local_group_id", group},
                    {"title", "Lunch?"},
                    {"description", ""},
                    {"options", {"yes", "no"}},
                    {"mode", "anonymous"},
                    {"multi_select", 0},
                    {"close_time", 0}})["code"],
              0);
    const auto poll =
        peerMessage(theirs, [](const nlohmann::json& m) { return m["content_type"] == "poll"; });
    ASSERT_FALSE(poll.is_null());
    // The vote names the poll by its sender and by the poll message's client_message_id, inside
    // the peer's local group. Index 1 is the second option, "no".
    const nlohmann::json ref = {{"local_group_id", theirs},
                                {"sender_id", poll["sender_id"]},
                                {"poll_id", poll["client_message_id"]},
                                {"option_index", 1}};
    ASSERT_EQ(peerCall("poll.vote", ref)["code"], 0);

    // The query carries no group id, so Alice and the peer can send the same object.
    const nlohmann::json query = {{"sender_id", poll["sender_id"]},
                                  {"poll_id", poll["client_message_id"]},
                                  {"option_index", 1},
                                  {"offset", 0},
                                  {"limit", 20}};
    const auto voters = call(alice, "poll.getVoters", query);
    // The creator's request for voters fails. The whole reply text is then searched so the voter's
    // id cannot leak through any field.
    EXPECT_EQ(voters["code"], kCodeFailed) << voters.dump();
    EXPECT_EQ(voters.dump().find(peerId), std::string::npos) << "the reply names the voter";
    const auto detail = call(alice, "poll.getDetail", query)["data"];
    // The count still reaches the creator, yet her my_votes is empty while the peer's own detail
    // lists index 1.
    EXPECT_EQ(detail["total_votes"], 1);
    EXPECT_EQ(detail["my_votes"], nlohmann::json::array());
    EXPECT_EQ(peerCall("poll.getDetail", query)["data"]["my_votes"], nlohmann::json::array({1}));
}

// An administrator is offered Disband and never Leave, so its core lets it disband: the peer,
// promoted, disbands Alice's group, and Alice reads it disbanded.
TEST_F(PeerGroups, APromotedAdministratorDisbandsTheGroup) {
    ASSERT_NO_FATAL_FAILURE(befriendPeer());
    const auto group = createGroup("Way out", {peerId});
    ASSERT_EQ(peerWait("groupInviteReceived", "Way out")["event"], "groupInviteReceived");
    const auto theirs = peerGroupId("Way out");
    ASSERT_FALSE(theirs.empty());
    // Not yet an administrator: refused.
    EXPECT_EQ(peerCall("chat.dismissGroup", theirs)["code"], kCodeFailed);
    ASSERT_EQ(
        call(alice, "chat.promoteToAdmin", {{"local_group_id", group}, {"target_user_id", peerId}})["code"],
        0);
    nlohmann::json role;
    // At most 400 rounds, about 20 seconds. role starts as null, so the first round always reads,
    // and the peer asks for its groups again between reads that are not yet admin.
    for (int i = 0; i < 400 && role != "admin"; ++i) {
        role = peerCall("storage.getGroupPageInfo", theirs)["data"]["my_member_info"]["role"];
        if (role != "admin") {
            peerCall("http.getMyGroups", "");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_EQ(role, "admin");
    ASSERT_EQ(peerCall("chat.dismissGroup", theirs)["code"], 0);
    nlohmann::json status;
    // The loop bound matches the role wait. Alice fetches her groups before each status read,
    // until the group shows disbanded.
    for (int i = 0; i < 400 && status != "disbanded"; ++i) {
        call(alice, "http.getMyGroups", "");
        status = call(alice, "storage.getGroupPageInfo", group)["data"]["group_info"]["status"];
        if (status != "disbanded") {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_EQ(status, "disbanded");
}
