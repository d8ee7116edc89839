/*
 * Drives two fixture peers, alice and bob, through the core's call interface from end to end. Each
 * case sends text or a change through one peer's core, waits with waitMessage or waitEvent until
 * the other peer has stored or reported it, and then reads both stores back. The fixture supplies
 * a shared fake clock and a relay whose database some cases open directly to plant or alter
 * envelopes behind the cores' backs. sendText moves the clock after every send, so two sends in a
 * row never see the same clock reading. TwoEditsInOneMillisecondKeepTheLater relies on its edits
 * bypassing that helper.
 */
#include "messaging_fixture.h"

#include <thread>

#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "store/database.h"

using namespace corvane::core;
using corvane::core::testing::MessagingFixture;

namespace {

class MessagingTest : public MessagingFixture {
protected:
    // Builds a private-chat ('P') text request addressed to the peer's id, merges any extra fields
    // over it and returns only the reply's data. A non-zero code fails the check but the function
    // still returns, so callers get whatever data came back.
    nlohmann::json sendText(Peer& from, Peer& to, const std::string& text, nlohmann::json extra = {}) {
        nlohmann::json body = {
            {"chat_id", to.id}, {"chat_type", "P"}, {"text", text}, {"content_type", "text"}};
        // extra defaults to null, so the merge only happens when a caller passes fields; update
        // overwrites keys already in body.
        if (extra.is_object()) {
            body.update(extra);
        }
        auto reply = call(from, "net.sendPlainTextChat", body);
        EXPECT_EQ(reply["code"], 0) << reply["message"];
        // Every send done through this helper is one millisecond later than the previous one on
        // the shared clock.
        clock->advanceMs(1);
        return reply["data"];
    }
    // content is itself a JSON string, so it is parsed a second time to reach its text field; the
    // conversion to std::string fails if that field is missing.
    static std::string textOf(const nlohmann::json& m) {
        return nlohmann::json::parse(m["content"].get<std::string>())["text"];
    }
};

}  // namespace

// Covers one text's whole round trip: bob stores it and gets a notification, and alice's copy
// later gains a delivered_at while keeping status sent. Unread bookkeeping then clears, and both
// sides report the same signature fingerprint and server id.
TEST_F(MessagingTest, TextTravelsSignedAndIsDelivered) {
    const auto sent = sendText(alice, bob, "hello bob");
    EXPECT_EQ(sent["status"], "sent");
    const auto cmid = sent["client_message_id"].get<std::string>();

    // Bob files the message under alice's id as chat_id, the same as its sender_id.
    const auto got = waitMessage(bob, is(cmid, "received"));
    EXPECT_EQ(textOf(got), "hello bob");
    EXPECT_EQ(got["chat_id"], alice.id);
    EXPECT_EQ(got["sender_id"], alice.id);
    const auto note = waitEvent(bob, "notificationPush");
    EXPECT_EQ(note["chat_id"], alice.id);
    EXPECT_EQ(note["title"], "Alice");

    // The receipt comes back to the sender.
    const auto delivered = waitMessage(alice, [&](const nlohmann::json& m) {
        // delivered_at only turns positive once bob's receipt has been processed, so this waits
        // for the receipt and not for just any update of alice's copy.
        return m["client_message_id"] == cmid && m["delivered_at"].get<int64_t>() > 0;
    });
    EXPECT_EQ(delivered["status"], "sent");

    const auto page = call(bob, "storage.getMessages", {{"chat_id", alice.id}, {"limit", 50}})["data"];
    ASSERT_EQ(page.size(), 1u);
    const auto conversations = call(bob, "storage.getConversations", "")["data"];
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0]["unread_count"], 1);
    EXPECT_EQ(conversations[0]["display_name"], "Alice");
    EXPECT_EQ(call(bob, "storage.hasUnreadMessages", "")["data"], true);
    // clearUnread takes the bare chat id string as its argument, not an object.
    call(bob, "storage.clearUnread", alice.id);
    EXPECT_EQ(call(bob, "storage.hasUnreadMessages", "")["data"], false);

    // A stored message is looked up by sender and client id, but the chat id differs by side: bob
    // keeps it under alice's id, alice under bob's.
    const nlohmann::json key = {{"sender_id", alice.id}, {"chat_id", alice.id}, {"client_message_id", cmid}};
    const auto bobDetail = call(bob, "storage.getMessageDetail", key)["data"];
    EXPECT_EQ(bobDetail["valid"], true);
    EXPECT_FALSE(bobDetail["fingerprint"].get<std::string>().empty());
    auto aliceKey = key;
    aliceKey["chat_id"] = bob.id;
    const auto aliceDetail = call(alice, "storage.getMessageDetail", aliceKey)["data"];
    EXPECT_EQ(aliceDetail["fingerprint"], bobDetail["fingerprint"]) << "both sides see the same signature";
    EXPECT_EQ(aliceDetail["server_message_id"], bobDetail["server_message_id"]);
}

TEST_F(MessagingTest, RepliesEditsReactionsAndRecallsReachThePeer) {
    const auto original = sendText(alice, bob, "first");
    const auto cmid = original["client_message_id"].get<std::string>();
    waitMessage(bob, is(cmid, "received"));

    const nlohmann::json replyMeta = {{"reply_to_sender_id", alice.id},
                                      {"reply_to_client_message_id", cmid},
                                      {"reply_to_sender_name", "Alice"},
                                      {"reply_to_content_snippet", "first"},
                                      {"reply_quote_text", ""}};
    // reply_to_message_id -1 with reply_metadata names the quoted message by sender and client id;
    // alice must get the same metadata object back unchanged.
    const auto reply =
        sendText(bob, alice, "answer",
                 {{"reply_to_message_id", -1}, {"message_metadata", {{"reply_metadata", replyMeta}}}});
    const auto gotReply = waitMessage(alice, is(reply["client_message_id"], "received"));
    EXPECT_EQ(gotReply["reply_to_message_id"], -1);
    EXPECT_EQ(nlohmann::json::parse(gotReply["metadata"].get<std::string>())["reply_metadata"], replyMeta);

    // Only the author edits, within five minutes.
    const nlohmann::json edit = {
        {"chat_id", bob.id}, {"client_message_id", cmid}, {"new_content", R"({"text":"first!"})"}};
    // Bob is not the author, so his edit of alice's message must be refused with a non-zero code.
    EXPECT_NE(
        call(
            bob, "chat.editMessage",
            {{"chat_id", alice.id}, {"client_message_id", cmid}, {"new_content", R"({"text":"x"})"}})["code"],
        0);
    ASSERT_EQ(call(alice, "chat.editMessage", edit)["code"], 0);
    const auto edited = waitMessage(bob, is(cmid, "edited"));
    EXPECT_EQ(textOf(edited), "first!");

    // The reaction names the target by its author alice and its client id; alice's copy then lists
    // bob's id under the emoji in its metadata reactions.
    ASSERT_EQ(call(bob, "chat.react",
                   {{"chat_id", alice.id},
                    {"chat_type", "P"},
                    {"sender_id", alice.id},
                    {"client_message_id", cmid},
                    {"emoji", "👍"},
                    {"action", "add"}})["code"],
              0);
    const auto reacted = waitMessage(alice, [&](const nlohmann::json& m) {
        return m["client_message_id"] == cmid &&
               m["metadata"].get<std::string>().find("reactions") != std::string::npos;
    });
    EXPECT_EQ(
        nlohmann::json::parse(reacted["metadata"].get<std::string>())["reactions"]["👍"].contains(bob.id),
        true);

    ASSERT_EQ(call(alice, "chat.recallMessage", {{"chat_id", bob.id}, {"client_message_id", cmid}})["code"],
              0);
    // A recalled message keeps a text field, but it is emptied on the receiver's copy.
    const auto recalled = waitMessage(bob, is(cmid, "recalled"));
    EXPECT_EQ(textOf(recalled), "");
}

// At two minutes a recall is already refused while an edit still works; three more minutes make
// five in total, which also closes the edit window.
TEST_F(MessagingTest, TimeLimitsAreEnforcedByTheCore) {
    const auto m = sendText(alice, bob, "late");
    const nlohmann::json key = {{"chat_id", bob.id}, {"client_message_id", m["client_message_id"]}};
    clock->advanceMs(2 * 60 * 1000);
    EXPECT_NE(call(alice, "chat.recallMessage", key)["code"], 0) << "two whole minutes have passed";
    auto edit = key;
    edit["new_content"] = R"({"text":"still"})";
    EXPECT_EQ(call(alice, "chat.editMessage", edit)["code"], 0);
    clock->advanceMs(3 * 60 * 1000);
    edit["new_content"] = R"({"text":"too late"})";
    EXPECT_NE(call(alice, "chat.editMessage", edit)["code"], 0);
}

// The clock does not move between the two edits: the peer still ends with the later text.
TEST_F(MessagingTest, TwoEditsInOneMillisecondKeepTheLater) {
    const auto m = sendText(alice, bob, "original");
    const auto cmid = m["client_message_id"].get<std::string>();
    waitMessage(bob, is(cmid, "received"));
    for (const char* text : {"first edit", "second edit"}) {
        ASSERT_EQ(call(alice, "chat.editMessage",
                       {{"chat_id", bob.id},
                        {"client_message_id", cmid},
                        {"new_content", nlohmann::json{{"text", text}}.dump()}})["code"],
                  0);
    }
    // The next message only serves as a marker: once bob has it, both edits have been handled.
    const auto next = sendText(alice, bob, "next");
    waitMessage(bob, is(next["client_message_id"], "received"));
    for (Peer* p : {&alice, &bob}) {
        const auto page = call(*p, "storage.getMessages",
                               {{"chat_id", p == &alice ? bob.id : alice.id}, {"limit", 50}})["data"];
        // The page is newest first, so page[1] is the edited original and page[0] is the marker.
        ASSERT_EQ(page.size(), 2u);
        EXPECT_EQ(textOf(page[1]), "second edit") << (p == &alice ? "Alice's copy" : "Bob's copy");
    }
}

// A change is only taken from the signer of the message it changes.
TEST_F(MessagingTest, ForgedChangesAreDropped) {
    const auto m = sendText(alice, bob, "genuine");
    const auto cmid = m["client_message_id"].get<std::string>();
    waitMessage(bob, is(cmid, "received"));

    // Someone posts an edit under Alice's name to Bob, signed with a key that is not hers.
    std::array<uint8_t, 16> entropy{};
    const auto mallory = Identity::fromEntropy(entropy);
    // The forgery is sealed to bob's own prekey box key, so bob can open it; it must therefore be
    // dropped because of its signer, not because decryption fails.
    const auto bobIdentity = *Identity::parse(bob.identity);
    const auto bobBox = *ContentSeal::boxKeyFromBase64(bobIdentity.prekeyPublicKeyBase64());
    const nlohmann::json forged = {{"op", "edit"},
                                   {"sender_id", alice.id},
                                   {"recipient_id", bob.id},
                                   {"client_message_id", cmid},
                                   {"text", "forged"}};
    {
        // Writes straight into the relay's envelope table, bypassing alice's core. The sender
        // column says alice, but the seal is made with mallory's identity.
        Database relayDb(relay.path() + "/relay.db");
        Statement st(relayDb,
                     "INSERT INTO envelopes (recipient, sender, kind, body, created_at) VALUES (?1, ?2, "
                     "'chat', ?3, ?4)");
        st.bind(1, bob.id)
            .bind(2, alice.id)
            .bindBlob(3, ContentSeal::seal(forged, mallory, bobBox))
            .bind(4, clock->nowMs());
        st.run();
    }
    // Mailboxes are read oldest first: once the next genuine message is in, the forgery was seen.
    const auto next = sendText(alice, bob, "next");
    waitMessage(bob, is(next["client_message_id"], "received"));
    const auto page = call(bob, "storage.getMessages", {{"chat_id", alice.id}, {"limit", 50}})["data"];
    ASSERT_EQ(page.size(), 2u);
    // The original still reads genuine with status received, so the forged edit changed nothing.
    EXPECT_EQ(textOf(page[1]), "genuine");
    EXPECT_EQ(page[1]["status"], "received");
}

TEST_F(MessagingTest, AnEnvelopeAlteredInTheRelayShowsAnInvalidSignature) {
    befriend(alice, bob);  // a failing message is kept only in a friend's chat
    stop(bob);             // Bob is away, so the envelope waits in the relay
    const auto m = sendText(alice, bob, "original text");
    const auto bobIdentity = *Identity::parse(bob.identity);
    const auto bobBox = *ContentSeal::boxKeyFromBase64(bobIdentity.prekeyPublicKeyBase64());
    {
        Database relayDb(relay.path() + "/relay.db");
        // Bob is stopped, so his one envelope must still be waiting; step() returning false would
        // mean it had already been taken.
        Statement read(relayDb, "SELECT id, body FROM envelopes WHERE recipient = ?1");
        read.bind(1, bob.id);
        ASSERT_TRUE(read.step());
        const auto id = read.integer(0);
        // The body is opened with bob's identity, its payload content replaced and the whole
        // resealed to bob's box key with sealText. It still opens for bob, but the payload no
        // longer matches alice's signature.
        auto inner = nlohmann::json::parse(*ContentSeal::openText(read.blob(1), bobIdentity));
        auto payload = nlohmann::json::parse(inner["payload"].get<std::string>());
        payload["content"] = nlohmann::json{{"text", "altered text"}}.dump();
        inner["payload"] = payload.dump();
        Statement write(relayDb, "UPDATE envelopes SET body = ?1 WHERE id = ?2");
        write.bindBlob(1, ContentSeal::sealText(inner.dump(), bobBox)).bind(2, id);
        write.run();
    }
    start(bob, "Bob");
    // The altered text is stored and shown, not dropped; the detail marks it invalid while still
    // reporting a fingerprint.
    const auto got = waitMessage(bob, is(m["client_message_id"], "received"));
    EXPECT_EQ(textOf(got), "altered text");
    const auto detail = call(bob, "storage.getMessageDetail",
                             {{"sender_id", alice.id},
                              {"chat_id", alice.id},
                              {"client_message_id", m["client_message_id"]}})["data"];
    EXPECT_EQ(detail["valid"], false);
    EXPECT_FALSE(detail["fingerprint"].get<std::string>().empty());
}

TEST_F(MessagingTest, BlockedSendersAreDropped) {
    // Bob's block lives in his own records: the relay's row, which Alice could delete, decides nothing.
    ASSERT_EQ(call(bob, "storage.changeRelationshipStatus", {{"user_id", alice.id}, {"status", 2}})["code"],
              0);
    sendText(alice, bob, "you will not see this");
    // Bounded wait until Bob's core has taken the envelope from its mailbox.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Each pass opens a fresh connection to read the current count, and the deadline keeps a stuck
    // core from hanging the run.
    for (;;) {
        Database relayDb(relay.path() + "/relay.db");
        Statement st(relayDb, "SELECT COUNT(*) FROM envelopes WHERE recipient = ?1");
        st.bind(1, bob.id);
        st.step();
        if (st.integer(0) == 0 || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Unblocking only after the envelope has left the relay ensures the first message was handled
    // while the block was in force.
    ASSERT_EQ(call(bob, "storage.changeRelationshipStatus", {{"user_id", alice.id}, {"status", 0}})["code"],
              0);
    const auto after = sendText(alice, bob, "after the unblock");
    waitMessage(bob, is(after["client_message_id"], "received"));
    const auto page = call(bob, "storage.getMessages", {{"chat_id", alice.id}, {"limit", 50}})["data"];
    // Only the message sent after the unblock is stored and counted unread, so the blocked one
    // left neither a row nor an unread count.
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(textOf(page[0]), "after the unblock");
    EXPECT_EQ(call(bob, "storage.getConversations", "")["data"][0]["unread_count"], 1);
}
