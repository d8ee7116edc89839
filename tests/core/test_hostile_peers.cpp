// What a hostile account on the same relay can post: envelopes that are malformed, oversized, deeply
// nested, wrongly typed, forged or replayed. Each goes through the real relay to a running core.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "crypto/peer_json.h"
#include "messaging/messenger.h"
#include "messaging_fixture.h"
#include "relay/blob_store.h"
#include "relay/relay.h"
#include "store/database.h"

using corvane::core::ContentSeal;
using corvane::core::Database;
using corvane::core::DatabaseError;
using corvane::core::Envelope;
using corvane::core::Identity;
using corvane::core::Statement;
using corvane::core::testing::MessagingFixture;
using json = nlohmann::json;

namespace {

class HostilePeers : public MessagingFixture {
protected:
    // Posts `payload` as an envelope from `from` to `to`, signed by `signer` (the sender unless a
    // forgery is wanted) and sealed to the recipient's published prekey.
    int64_t postAs(Peer& from, Peer& to, json payload, const Identity* signer = nullptr) {
        const auto identity = *Identity::parse(from.identity);
        if (!payload.contains("sender_id")) {
            payload["sender_id"] = from.id;
        }
        if (!payload.contains("recipient_id")) {
            payload["recipient_id"] = to.id;
        }
        const auto box =
            *ContentSeal::boxKeyFromBase64(Identity::parse(to.identity)->prekeyPublicKeyBase64());
        return postRaw(from, to, ContentSeal::seal(payload, signer ? *signer : identity, box));
    }
    int64_t postRaw(Peer& from, Peer& to, const std::vector<uint8_t>& body) {
        return postRaw(from.id, to, body);
    }
    // The relay's sender column holds whatever the poster writes.
    int64_t postRaw(const std::string& senderId, Peer& to, const std::vector<uint8_t>& body) {
        Database relayDb(relay.path() + "/relay.db");
        Statement st(
            relayDb,
            "INSERT INTO envelopes (recipient, sender, kind, body, created_at) VALUES (?1, ?2, 'chat', "
            "?3, ?4)");
        st.bind(1, to.id).bind(2, senderId).bindBlob(3, body).bind(4, clock->nowMs()).run();
        return relayDb.lastInsertId();
    }
    int64_t mailboxSize(const Peer& p) {
        Database relayDb(relay.path() + "/relay.db");
        Statement st(relayDb, "SELECT COUNT(*) FROM envelopes WHERE recipient = ?1");
        st.bind(1, p.id);
        st.step();
        return st.integer(0);
    }
    // Bounded wait until `p`'s core has taken everything from its mailbox.
    void waitDrained(const Peer& p) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (mailboxSize(p) > 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the mailbox was never emptied";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The envelope bodies waiting for `p`, oldest first.
    std::vector<std::vector<uint8_t>> waiting(const Peer& p) {
        Database relayDb(relay.path() + "/relay.db");
        Statement st(relayDb, "SELECT body FROM envelopes WHERE recipient = ?1 ORDER BY id");
        st.bind(1, p.id);
        std::vector<std::vector<uint8_t>> out;
        while (st.step()) {
            out.push_back(st.blob(0));
        }
        return out;
    }
    json message(const std::string& cmid, json content, json extra = json::object()) {
        json p = {{"op", "message"},
                  {"chat_type", "P"},
                  {"client_message_id", cmid},
                  {"content_type", "text"},
                  {"content", content.is_string() ? content.get<std::string>() : content.dump()},
                  {"timestamp", clock->nowMs()}};
        p.update(extra);
        return p;
    }
    json sendText(Peer& from, Peer& to, const std::string& text) {
        auto reply = call(from, "net.sendPlainTextChat",
                          {{"chat_id", to.id}, {"chat_type", "P"}, {"text", text}, {"content_type", "text"}});
        EXPECT_EQ(reply["code"], 0) << reply["message"];
        clock->advanceMs(1);
        return reply["data"];
    }
    json page(Peer& p, const Peer& chat) {
        return call(p, "storage.getMessages", {{"chat_id", chat.id}, {"limit", 50}})["data"];
    }
    static std::string textOf(const json& m) {
        return json::parse(m["content"].get<std::string>()).value("text", "");
    }
};

std::string deeplyNested(int depth) {
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

}  // namespace

TEST_F(HostilePeers, EveryUnreadableEnvelopeIsConsumedWithoutHarm) {
    befriend(alice, bob);
    stop(alice);  // whatever Bob's core posts back to Alice stays in her mailbox, to be counted
    const auto carol = Identity::fromEntropy(std::vector<uint8_t>(16, 7));
    struct Case {
        std::string name;
        std::function<void()> post;
    };
    std::vector<Case> cases;
    // Nesting past the depth bound, each within its field's size bound so that only the depth refuses
    // it: one level too deep (read as a normal message without the bound), and deep enough for a
    // recursive walk to run out of stack.
    int deepId = 0;
    for (const int depth : {corvane::core::kMaxPeerJsonDepth + 1, 60'000}) {
        const std::string at = " at depth " + std::to_string(depth);
        const auto cmid = [&deepId] { return "deep" + std::to_string(++deepId); };
        cases.push_back({"content nested" + at, [=, this] {
                             postAs(alice, bob,
                                    message(cmid(), R"({"text":"x","a":)" + deeplyNested(depth) + "}"));
                         }});
        cases.push_back({"metadata nested" + at, [=, this] {
                             postAs(
                                 alice, bob,
                                 message(cmid(), json{{"text", "x"}},
                                         {{"metadata", R"({"reply_metadata":{"q":)" +
                                                           deeplyNested(std::min(depth, 30'000)) + "}}"}}));
                         }});
        cases.push_back(
            {"payload nested" + at, [=, this] {
                 // Signed by Alice over exactly this text, so only the depth is wrong with it.
                 std::string text = message(cmid(), json{{"text", "x"}}).dump();
                 text.insert(text.size() - 1, R"(,"sender_id":")" + alice.id + R"(","recipient_id":")" +
                                                  bob.id + R"(","a":)" + deeplyNested(depth));
                 const auto box =
                     *ContentSeal::boxKeyFromBase64(Identity::parse(bob.identity)->prekeyPublicKeyBase64());
                 const auto sig = ContentSeal::signatureOf(text, *Identity::parse(alice.identity));
                 postRaw(alice, bob,
                         ContentSeal::sealText(json{{"payload", text}, {"sig", sig}}.dump(), box));
             }});
    }
    const std::vector<Case> others = {
        {"oversized body", [&] { postRaw(alice, bob, std::vector<uint8_t>(3 * 1024 * 1024, 'x')); }},
        {"burn_ttl as text",
         [&] {
             postAs(alice, bob, message("m3", json{{"text", "x"}, {"burn_ttl", "x"}}));
         }},
        {"burn_ttl null",
         [&] {
             postAs(alice, bob, message("m4", json{{"text", "x"}, {"burn_ttl", nullptr}}));
         }},
        {"burn_ttl negative",
         [&] {
             postAs(alice, bob, message("m5", json{{"text", "x"}, {"burn_ttl", -5}}));
         }},
        {"recipient_id a number",
         [&] {
             postAs(alice, bob, message("m6", json{{"text", "x"}}, {{"recipient_id", 12}}));
         }},
        {"metadata an object",
         [&] {
             postAs(alice, bob, message("m7", json{{"text", "x"}}, {{"metadata", json{{"a", 1}}}}));
         }},
        {"timestamp a text",
         [&] {
             postAs(alice, bob, message("m8", json{{"text", "x"}}, {{"timestamp", "now"}}));
         }},
        {"asset id not ours",
         [&] {
             postAs(alice, bob,
                    message("m9", json{{"text", "x"}},
                            {{"asset", {{"file_id", "../../account.db"}, {"key", "k"}, {"ext", ".png"}}}}));
         }},
        {"forged sender",
         [&] {
             postAs(alice, bob, message("forged", json{{"text", "I am Alice"}}), &carol);
         }},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.post();
        waitDrained(bob);
        const auto conversations = call(bob, "storage.getConversations", "");
        EXPECT_EQ(conversations["code"], 0) << conversations.dump();
    }
    // None of them raised a notification, counted as unread or was acknowledged.
    call(bob, "storage.getConversations", "");
    EXPECT_EQ(call(bob, "storage.hasUnreadMessages", "")["data"], false);
    EXPECT_EQ(mailboxSize(alice), 0) << "a receipt went back for a refused or forged message";
    const auto stored = page(bob, alice);
    ASSERT_EQ(stored.size(), 1u) << stored.dump();  // only the forged one, kept to be shown as failing
    EXPECT_EQ(stored[0]["client_message_id"], "forged");
    const auto detail =
        call(bob, "storage.getMessageDetail",
             {{"sender_id", alice.id}, {"chat_id", alice.id}, {"client_message_id", "forged"}});
    EXPECT_EQ(detail["data"]["valid"], false);
    for (const auto& e : bob.client->skipped) {
        EXPECT_NE(e.name, "notificationPush") << e.payload;
    }
    // Read in order: events only pile up in the client until asked for, so drain them here.
    while (const auto e = bob.client->next(std::chrono::milliseconds(200))) {
        EXPECT_NE(e->name, "notificationPush") << e->payload;
    }
}

// A new message signed by someone else than the id it is posted under. Under a friend's id it stays in
// that chat to be shown as failing its check, with no file, no notice and no receipt; under anyone
// else's id it leaves nothing at all.
TEST_F(HostilePeers, AForgedNewMessageIsNeverTakenForTheIdItClaims) {
    befriend(alice, bob);
    stop(alice);  // a receipt Bob's core might send stays in her mailbox, to be counted
    const auto forger = Identity::fromEntropy(std::vector<uint8_t>(16, 7));
    const auto stranger = Identity::fromEntropy(std::vector<uint8_t>(16, 8));
    struct Case {
        const char* name;
        std::string claimedId;
        bool kept;
    };
    const Case cases[] = {
        {"under a friend's id", alice.id, true},
        {"under a stranger's id", stranger.userId(), false},
    };
    const auto box = *ContentSeal::boxKeyFromBase64(Identity::parse(bob.identity)->prekeyPublicKeyBase64());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto payload = message(std::string("forged-") + c.name, json{{"text", "it is me"}},
                               {{"content_type", "image"},
                                {"sender_id", c.claimedId},
                                {"recipient_id", bob.id},
                                {"asset",
                                 {{"file_id", corvane::core::BlobStore::newFileId()},
                                  {"key", std::string(44, 'A')},
                                  {"ext", ".png"}}}});
        postRaw(c.claimedId, bob, ContentSeal::seal(payload, forger, box));
        waitDrained(bob);
        const auto stored =
            call(bob, "storage.getMessages", {{"chat_id", c.claimedId}, {"limit", 50}})["data"];
        ASSERT_EQ(stored.size(), c.kept ? 1u : 0u) << stored.dump();
        if (c.kept) {
            const auto detail = call(bob, "storage.getMessageDetail",
                                     {{"sender_id", alice.id},
                                      {"chat_id", alice.id},
                                      {"client_message_id", stored[0]["client_message_id"]}});
            EXPECT_EQ(detail["data"]["valid"], false);
            EXPECT_EQ(stored[0]["asset_file_id"], "") << "a forged message fetched a file";
        }
    }
    EXPECT_EQ(call(bob, "storage.hasUnreadMessages", "")["data"], false);
    EXPECT_EQ(mailboxSize(alice), 0) << "a receipt went back for a forged message";
    while (const auto e = bob.client->next(std::chrono::milliseconds(200))) {
        EXPECT_NE(e->name, "notificationPush") << e->payload;
    }
}

TEST_F(HostilePeers, ABurnNoticeReachesOnlyOwnBurnMessages) {
    const auto ordinary = sendText(bob, alice, "keep me");
    call(bob, "kv.set", json{{"key", "chatBurnTtl:" + alice.id}, {"value", 30}});
    const auto burn = sendText(bob, alice, "burn me");
    stop(alice);
    const auto notice = [&](const json& m, int64_t expireAt) {
        postAs(alice, bob,
               {{"op", "burn_read"},
                {"target_sender_id", bob.id},
                {"client_message_id", m["client_message_id"]},
                {"expire_at", expireAt},
                {"ts", clock->nowMs()}});
    };
    notice(ordinary, clock->nowMs() + 1000);
    notice(burn, clock->nowMs() + 3600 * 1000);  // later than the message's own ttl allows
    waitDrained(bob);
    clock->advanceMs(2 * 3600 * 1000);
    EXPECT_EQ(call(bob, "burn.cleanup", "")["data"], 0);
    for (const auto& m : page(bob, alice)) {
        EXPECT_NE(m["status"], "burned") << m.dump();
    }
    notice(burn, clock->nowMs() + 1000);  // within the ttl: the countdown starts
    waitDrained(bob);
    clock->advanceMs(2000);
    call(bob, "burn.cleanup", "");  // the burn timer may have been first
    for (const auto& m : page(bob, alice)) {
        EXPECT_EQ(m["status"], m["client_message_id"] == burn["client_message_id"] ? "burned" : "sent")
            << m.dump();
    }
}

TEST_F(HostilePeers, ReceivedFilesGetLocalNamesOfTheirOwnAndPrivateModes) {
    const auto png = writeFile("pic.png", std::string("\x89PNG\r\n\x1a\n", 8) + "picture");
    auto reply =
        call(alice, "net.startSendAsset",
             {{"chat_id", bob.id}, {"chat_type", "P"}, {"content_type", "image"}, {"file_path", png}});
    ASSERT_EQ(reply["code"], 0) << reply.dump();
    const auto got = waitMessage(bob, [](const json& m) { return m["asset_status"] == "done"; });
    const auto localId = got["asset_file_id"].get<std::string>();
    const auto path = localPath(bob, localId, ".png");
    ASSERT_EQ(readFile(path), readFile(png));

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto accountDir = bob.dir->sub("support") + "/corvane/accounts/" + bob.id;
    ASSERT_EQ(::stat(accountDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((accountDir + "/account.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The file's key is not kept in the clear.
    {
        Database accountDb(accountDir + "/account.db");
        Statement keys(accountDb, "SELECT file_key FROM message_assets");
        ASSERT_TRUE(keys.step());
        EXPECT_EQ(keys.text(0).rfind("sealed1:", 0), 0u);
    }

    // A message naming Bob's local id as its file, then recalled, leaves Bob's copy alone.
    const std::string key(44, 'A');
    postAs(alice, bob,
           message("sneaky", json{{"text", ""}},
                   {{"content_type", "image"},
                    {"asset", {{"file_id", localId}, {"key", key}, {"ext", ".png"}}}}));
    waitDrained(bob);
    postAs(alice, bob, {{"op", "recall"}, {"client_message_id", "sneaky"}, {"ts", clock->nowMs()}});
    waitDrained(bob);
    EXPECT_EQ(readFile(path), readFile(png));
}

TEST_F(HostilePeers, ReplaysChangeNothing) {
    const auto m = sendText(alice, bob, "original");
    waitMessage(bob, is(m["client_message_id"], "received"));
    stop(bob);
    const auto edit = [&](const std::string& text) {
        auto r = call(alice, "chat.editMessage",
                      {{"chat_id", bob.id},
                       {"client_message_id", m["client_message_id"]},
                       {"new_content", json{{"text", text}}.dump()}});
        ASSERT_EQ(r["code"], 0) << r.dump();
        clock->advanceMs(1000);
    };
    edit("first edit");
    const auto firstEdit = waiting(bob).back();
    edit("second edit");
    start(bob, "Bob");
    waitDrained(bob);

    // An earlier edit posted again does not bring its text back.
    postRaw(alice, bob, firstEdit);
    waitDrained(bob);
    EXPECT_EQ(textOf(page(bob, alice)[0]), "second edit");

    // A message deleted here stays deleted when its envelope comes again.
    stop(bob);
    const auto later = sendText(alice, bob, "delete me");
    const auto original = waiting(bob).back();
    start(bob, "Bob");
    waitDrained(bob);
    ASSERT_EQ(
        call(bob, "chat.deleteLocal",
             {{"messages", json::array({{{"sender_id", alice.id},
                                         {"client_message_id", later["client_message_id"]}}})}})["code"],
        0);
    postRaw(alice, bob, original);
    waitDrained(bob);
    for (const auto& row : page(bob, alice)) {
        EXPECT_NE(row["client_message_id"], later["client_message_id"]);
    }

    // A recall signed later than the window after the message's own signed time is refused, whatever
    // time the relay row says.
    const auto old = sendText(alice, bob, "too old to recall");
    waitMessage(bob, is(old["client_message_id"], "received"));
    postAs(alice, bob,
           {{"op", "recall"},
            {"client_message_id", old["client_message_id"]},
            {"ts", old["timestamp"].get<int64_t>() + 3 * 60 * 1000}});
    waitDrained(bob);
    EXPECT_EQ(page(bob, alice)[0]["status"], "received");
}

TEST_F(HostilePeers, ASubstitutedPrekeyMakesSendingFail) {
    {
        Database relayDb(relay.path() + "/relay.db");
        Statement read(relayDb, "SELECT profile FROM users WHERE user_id = ?1");
        read.bind(1, bob.id);
        ASSERT_TRUE(read.step());
        auto profile = json::parse(read.text(0));
        const auto other = Identity::fromEntropy(std::vector<uint8_t>(16, 9));
        profile["prekey_public_key"] = other.prekeyPublicKeyBase64();  // its signature stays Bob's old one
        Statement write(relayDb, "UPDATE users SET profile = ?2 WHERE user_id = ?1");
        write.bind(1, bob.id).bind(2, profile.dump()).run();
    }
    auto reply =
        call(alice, "net.sendPlainTextChat",
             {{"chat_id", bob.id}, {"chat_type", "P"}, {"text", "secret"}, {"content_type", "text"}});
    ASSERT_EQ(reply["code"], 0);
    EXPECT_EQ(reply["data"]["status"], "failed");
    EXPECT_EQ(mailboxSize(bob), 0);
}

TEST_F(HostilePeers, AFailureBetweenTheWritesLosesNothing) {
    stop(bob);
    const auto png = writeFile("pic.png", std::string("\x89PNG\r\n\x1a\n", 8) + "picture");
    ASSERT_EQ(
        call(
            alice, "net.startSendAsset",
            {{"chat_id", bob.id}, {"chat_type", "P"}, {"content_type", "image"}, {"file_path", png}})["code"],
        0);
    // Bob's core fails inside the envelope's transaction, after every write of it, as a full disk would.
    auto failing = std::make_shared<std::atomic<bool>>(true);
    bob.core = makeCore();
    bob.core->setEnvelopeFaultHook([failing](const Envelope&) {
        if (*failing) {
            throw DatabaseError("database or disk is full");
        }
    });
    const auto info = bob.core->initPublic(bob.dir->sub("support"));
    bob.client = std::make_unique<corvane::core::testing::EventClient>(info["address"],
                                                                       info["token"].get<std::string>());
    ASSERT_TRUE(bob.core->openAccount(bob.dir->sub("support"), bob.dir->sub("cache"), bob.identity));
    EXPECT_EQ(mailboxSize(bob), 1) << "the envelope left the mailbox although nothing was kept";
    EXPECT_TRUE(page(bob, alice).empty()) << "part of the message was kept";

    *failing = false;
    waitDrained(bob);
    const auto got = page(bob, alice);
    ASSERT_EQ(got.size(), 1u);
    // Once it is taken in, its file arrives as well: the key was kept with it.
    const auto done = got[0]["asset_status"] == "done"
                          ? got[0]
                          : waitMessage(bob, [](const json& m) { return m["asset_status"] == "done"; });
    EXPECT_EQ(readFile(localPath(bob, done["asset_file_id"], ".png")), readFile(png));
}

// A user's earlier prekey, offered again by the relay with its signature intact, never takes the
// place of a later one the sender met: the order of a user's prekeys is the one their owner signed.
TEST_F(HostilePeers, AnEarlierPrekeyOfferedAgainNeverWinsOverALaterOne) {
    befriend(alice, bob);
    const auto published = [&] {
        Database relayDb(relay.path() + "/relay.db");
        Statement st(relayDb, "SELECT profile FROM users WHERE user_id = ?1");
        st.bind(1, bob.id);
        EXPECT_TRUE(st.step());
        return json::parse(st.text(0));
    };
    const auto publish = [&](const json& profile) {
        Database relayDb(relay.path() + "/relay.db");
        Statement st(relayDb, "UPDATE users SET profile = ?2 WHERE user_id = ?1");
        st.bind(1, bob.id).bind(2, profile.dump()).run();
    };
    const auto rotate = [&] {
        clock->advanceMs(25LL * 3600 * 1000);
        ASSERT_EQ(call(bob, "security.rotatePrekey", "")["code"], 0);
    };
    auto& aliceDb = alice.core->context().account()->database();
    const auto send = [&] {
        const auto reply =
            call(alice, "net.sendPlainTextChat",
                 {{"chat_id", bob.id}, {"chat_type", "P"}, {"text", "hi"}, {"content_type", "text"}});
        EXPECT_EQ(reply["data"]["status"], "sent");
    };
    const auto sealedTo = [&] {
        Statement st(aliceDb, "SELECT public_key FROM peer_prekeys WHERE peer_id = ?1");
        st.bind(1, bob.id);
        return st.step() ? st.text(0) : std::string();
    };

    send();  // met before his rotations
    const auto phrasePrekey = published();
    rotate();
    const auto firstRotation = published();
    rotate();
    const auto current = published();
    auto redated = firstRotation;
    redated["prekey_signed_at"] = current.value("prekey_signed_at", int64_t{0}) + 1;
    auto unordered = firstRotation;
    unordered.erase("prekey_signed_at");
    unordered.erase("prekey_order_signature");
    struct Case {
        const char* name;
        json offered;
    };
    const std::vector<Case> cases = {
        {"the phrase's own prekey", phrasePrekey},
        {"the first rotation's prekey with its signed order", firstRotation},
        {"the first rotation's prekey dated after the current one", redated},
        {"the first rotation's prekey without its order", unordered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Alice first meets Bob's prekey now, after his rotations.
        aliceDb.exec("DELETE FROM peer_prekeys; DELETE FROM peer_prekeys_replaced");
        send();
        EXPECT_EQ(sealedTo(), current["prekey_public_key"]);
        publish(c.offered);
        send();
        EXPECT_EQ(sealedTo(), current["prekey_public_key"]);
        publish(current);
        send();
        EXPECT_EQ(sealedTo(), current["prekey_public_key"]);
    }
    waitDrained(bob);
}
