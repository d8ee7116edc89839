// What one hostile account can do to relationships by writing relay rows, as every account on the
// relay can: forged, replayed, copied and re-dated rows and notices. Three accounts on one relay; each
// row of a table is one attack, and the assertions are what the honest accounts see afterwards.
#include <gmock/gmock.h>

#include <functional>
#include <span>

#include "calls/call_rules.h"
#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "relay/envelope_seal.h"
#include "social/friend_consents.h"
#include "social/social_notice.h"
#include "social_fixture.h"
#include "store/database.h"
#include "system/account.h"

using namespace corvane::core;
using corvane::core::testing::SocialFixture;
using ::testing::Contains;
using ::testing::Not;
using json = nlohmann::json;

namespace {

class SocialAttacks : public SocialFixture {
public:  // the cases' arrangements reach the parties
    using SocialFixture::befriend;
    using SocialFixture::clock;
    using SocialFixture::data;
    using SocialFixture::restoreFromPhrase;
    using SocialFixture::settle;

    void SetUp() override {
        alice = join("Alice");
        bob = join("Bob");
        mallory = join("Mallory");
        befriend(*alice, *bob);
    }
    void TearDown() override {
        alice.reset();
        bob.reset();
        mallory.reset();
    }
    // Every case of a table after the first starts from the three accounts anew.
    void startCase(int& round) {
        if (round++ > 0) {
            TearDown();
            SetUp();
        }
    }

    // A connection of its own to the relay's file, as another process on the machine has.
    Database relayFile() { return Database(relay.sub("relay") + "/relay.db"); }
    // Written in one transaction, as a writer makes it stick: no core sees it half done.
    void write(const std::string& sql) { relayFile().exec("BEGIN IMMEDIATE; " + sql + "; COMMIT;"); }
    const Identity& identityOf(Party& p) { return p.core->context().account()->identity(); }
    std::string quoted(const std::string& text) { return "'" + text + "'"; }

    // The nonce of the friendship `signer` signed with `peer`, as the relay holds it.
    std::string nonceOf(Party& signer, Party& peer) {
        auto db = relayFile();
        const auto fact = FriendConsents(db).find(signer.id, peer.id, FriendFact::kConsent);
        EXPECT_TRUE(fact.has_value());
        return fact ? fact->nonce : std::string();
    }
    // The signed facts and the contact rows as they are now, to be put back later.
    void save() {
        write(
            "DROP TABLE IF EXISTS saved_facts; CREATE TABLE saved_facts AS SELECT * FROM friend_facts;"
            "DROP TABLE IF EXISTS saved_contacts; CREATE TABLE saved_contacts AS SELECT * FROM contacts");
    }
    void putBack() {
        write(
            "INSERT OR REPLACE INTO friend_facts SELECT * FROM saved_facts;"
            "INSERT OR REPLACE INTO contacts SELECT * FROM saved_contacts");
    }
    void contactRows(Party& a, Party& b) {
        write("INSERT OR IGNORE INTO contacts (owner_id, friend_id, create_time) VALUES (" + quoted(a.id) +
              ", " + quoted(b.id) + ", 1), (" + quoted(b.id) + ", " + quoted(a.id) + ", 1)");
    }
    // `from` signs a consent of its own as its core would, and announces it to `to` as accepted.
    void freshConsent(Party& from, Party& to, const std::string& nonce) {
        clock->advanceMs(1000);
        auto db = relayFile();
        const auto fact =
            FriendConsents(db).post(identityOf(from), FriendFact::kConsent, to.id, nonce, clock->nowMs());
        auto notice = fact.toNotice();
        notice["type"] = "friend_accepted";
        notice["client_message_id"] = "forged-" + nonce;
        notice["timestamp"] = clock->nowMs();
        postNotice(from.core->context(), *from.core->context().account(), to.id, std::move(notice));
    }
    void blockRow(Party& blocker, Party& blocked) {
        write("INSERT INTO blocks (blocker_id, blocked_id) VALUES (" + quoted(blocker.id) + ", " +
              quoted(blocked.id) + ")");
    }
    // A waiting request row from `from` to `to` with `text`, written straight into the relay.
    void requestRow(Party& from, Party& to, const std::string& text) {
        write(
            "INSERT OR REPLACE INTO friend_requests (sender_id, receiver_id, message, status,"
            " hidden_for_receiver, seen_by_receiver, create_time, update_time) VALUES (" +
            quoted(from.id) + ", " + quoted(to.id) + ", " + quoted(text) + ", 'pending', 0, 0, 1, 1)");
    }
    void removes(Party& who, Party& whom) {
        clock->advanceMs(1000);
        data(who, "storage.changeRelationshipStatus", json{{"user_id", whom.id}, {"status", 0}});
        settle(whom);
        settle(who);
    }
    void asks(Party& who, Party& whom) {
        data(who, "http.addFriend", json{{"chat_id", whom.id}, {"message", "hi"}});
        settle(whom);
    }
    void blocks(Party& who, Party& whom) {
        data(who, "storage.changeRelationshipStatus", json{{"user_id", whom.id}, {"status", 2}});
        settle(who);
    }

    // What `viewer` sees of `peer`.
    struct View {
        int status = 0;
        bool listed = false;   // in the friends page and the contact picker
        bool blocked = false;  // in the blocked page
        bool rings = false;    // a correctly sealed offer of `peer`'s rings
        bool takes = false;    // a message of `peer`'s is taken
        bool asks = false;     // a request of `peer`'s waits in the requests page
        bool unread = false;   // the requests' dot, of anyone's (not compared by expectView)
    };
    View viewOf(Party& viewer, Party& peer, const std::string& text) {
        View v;
        v.status = data(viewer, "storage.getRelationshipStatus", peer.id).get<int>();
        const auto ids = [](const json& list) {
            std::vector<std::string> out;
            for (const auto& u : list) {
                out.push_back(u["user_id"]);
            }
            return out;
        };
        const auto friends = ids(
            data(viewer, "storage.http.getFriendsPaged", json{{"offset", 0}, {"limit", 500}, {"query", ""}}));
        const auto picker =
            ids(data(viewer, "storage.getContactSelectData", json{{"include_groups", false}})["all_friends"]);
        const bool inFriends = std::find(friends.begin(), friends.end(), peer.id) != friends.end();
        EXPECT_EQ(inFriends, std::find(picker.begin(), picker.end(), peer.id) != picker.end());
        v.listed = inFriends;
        const auto blockedIds =
            ids(data(viewer, "storage.http.getBlockedUsersPaged", json{{"offset", 0}, {"limit", 200}}));
        v.blocked = std::find(blockedIds.begin(), blockedIds.end(), peer.id) != blockedIds.end();
        v.unread = data(viewer, "storage.hasUnreadFriendRequests").get<bool>();
        for (const auto& r : data(viewer, "storage.getFriendRequests")) {
            v.asks = v.asks || (r["sender_id"] == peer.id && r["status"] == "pending");
        }

        // Straight into the mailbox, whatever the caller's own core would let it send.
        char callId[40];
        std::snprintf(callId, sizeof callId, "0190a5d4-1c2b-7a3e-8f00-%012d", ++calls);
        const std::string offer = json{
            {"type", "offer"},
            {"call_id", callId},
            {"payload", "v=0 sdp"},
            {"media_type", "audio"},
            {"ts", clock->nowMs()}}.dump();
        postSealedEnvelope(*viewer.core->context().relay(), identityOf(peer), viewer.id, kCallEnvelopeKind,
                           std::span(reinterpret_cast<const uint8_t*>(offer.data()), offer.size()));
        v.rings = find(settle(viewer), "callIncoming") != nullptr;

        call(peer, "net.sendPlainTextChat",
             json{{"chat_id", viewer.id}, {"chat_type", "P"}, {"text", text}, {"content_type", "text"}});
        settle(viewer);
        for (const auto& m : data(viewer, "storage.getMessages",
                                  json{{"chat_id", peer.id}, {"chat_type", "P"}, {"limit", 50}})) {
            if (m.value("content_type", "") == "text" &&
                json::parse(m["content"].get<std::string>()).value("text", "") == text) {
                v.takes = true;
            }
        }
        return v;
    }

    std::unique_ptr<Party> alice, bob, mallory;
    int calls = 0;
};

void expectView(const SocialAttacks::View& got, const SocialAttacks::View& want, const char* who) {
    SCOPED_TRACE(who);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.listed, want.listed);
    EXPECT_EQ(got.blocked, want.blocked);
    EXPECT_EQ(got.rings, want.rings);
    EXPECT_EQ(got.takes, want.takes);
    EXPECT_EQ(got.asks, want.asks);
}

constexpr SocialAttacks::View kFriend{1, true, false, true, true, false};
constexpr SocialAttacks::View kStranger{0, false, false, false, true, false};
constexpr SocialAttacks::View kAsking{0, false, false, false, true, true};
constexpr SocialAttacks::View kBlocked{2, false, true, false, false, false};

TEST_F(SocialAttacks, RowsOnTheRelayNeverMakeOrRestoreAFriendshipOrLiftABlock) {
    struct Case {
        const char* name;
        std::function<void(SocialAttacks&)> attack;
        View bobSeesAlice;
        View bobSeesMallory;
    };
    const std::vector<Case> cases = {
        {"nothing forged", [](SocialAttacks&) {}, kFriend, kStranger},
        {"a stranger asks", [](SocialAttacks& t) { t.asks(*t.mallory, *t.bob); }, kFriend, kAsking},
        {"a stranger writes both contact rows", [](SocialAttacks& t) { t.contactRows(*t.mallory, *t.bob); },
         kFriend, kStranger},
        {"a stranger copies Bob's consent for Alice under her own name and announces it",
         [](SocialAttacks& t) {
             const auto nonce = t.nonceOf(*t.bob, *t.alice);
             t.contactRows(*t.mallory, *t.bob);
             t.write("INSERT OR REPLACE INTO friend_facts SELECT signer_id, " + t.quoted(t.mallory->id) +
                     ", kind, nonce, signed_at, signature FROM friend_facts WHERE signer_id = " +
                     t.quoted(t.bob->id) + " AND peer_id = " + t.quoted(t.alice->id));
             t.freshConsent(*t.mallory, *t.bob, nonce);
         },
         kFriend, kStranger},
        {"an ex-friend who removed him puts back the rows, his old consent and a fresh one of hers",
         [](SocialAttacks& t) {
             const auto nonce = t.nonceOf(*t.bob, *t.alice);
             t.save();
             t.removes(*t.alice, *t.bob);
             t.putBack();
             t.freshConsent(*t.alice, *t.bob, nonce);
         },
         kStranger, kStranger},
        {"an ex-friend he removed puts back the rows, his old consent and a fresh one of hers",
         [](SocialAttacks& t) {
             const auto nonce = t.nonceOf(*t.bob, *t.alice);
             t.save();
             t.removes(*t.bob, *t.alice);
             t.putBack();
             t.freshConsent(*t.alice, *t.bob, nonce);
         },
         kStranger, kStranger},
        {"an ex-friend announces a consent to a friendship of a new nonce",
         [](SocialAttacks& t) {
             t.removes(*t.alice, *t.bob);
             t.contactRows(*t.alice, *t.bob);
             t.freshConsent(*t.alice, *t.bob, "00112233445566778899aabbccddeeff");
         },
         kStranger, kStranger},
        {"her removal's notice is taken out of his mailbox: the ending on the relay still counts",
         [](SocialAttacks& t) {
             {
                 const auto held = t.bob->core->holdMailbox();
                 t.data(*t.alice, "storage.changeRelationshipStatus",
                        json{{"user_id", t.bob->id}, {"status", 0}});
                 t.write("DELETE FROM envelopes WHERE recipient = " + t.quoted(t.bob->id));
                 t.contactRows(*t.alice, *t.bob);
             }
             t.settle(*t.bob);
         },
         kStranger, kStranger},
        {"an old ending is replayed, row and notice, into a later friendship",
         [](SocialAttacks& t) {
             std::vector<uint8_t> notice;
             {
                 const auto held = t.bob->core->holdMailbox();
                 t.data(*t.alice, "storage.changeRelationshipStatus",
                        json{{"user_id", t.bob->id}, {"status", 0}});
                 auto db = t.relayFile();
                 Statement st(db, "SELECT body FROM envelopes WHERE recipient = ?1 AND kind = 'social'");
                 st.bind(1, t.bob->id);
                 ASSERT_TRUE(st.step());
                 notice = st.blob(0);
             }
             t.settle(*t.bob);
             t.write(
                 "DROP TABLE IF EXISTS saved_end; CREATE TABLE saved_end AS SELECT * FROM friend_facts"
                 " WHERE kind = 'end'");
             t.clock->advanceMs(1000);
             t.befriend(*t.bob, *t.alice);
             t.write("INSERT OR REPLACE INTO friend_facts SELECT * FROM saved_end");
             t.bob->core->context().relay()->post(t.alice->id, t.bob->id, kSocialEnvelopeKind, notice);
             // The same ending pointed at the new friendship, and re-dated: neither verifies.
             const auto fresh = t.nonceOf(*t.bob, *t.alice);
             t.write("UPDATE friend_facts SET nonce = " + t.quoted(fresh) + " WHERE kind = 'end'");
             t.settle(*t.bob);
             t.write("UPDATE friend_facts SET signed_at = signed_at + 5000 WHERE kind = 'end'");
         },
         kFriend, kStranger},
        {"a blocked stranger deletes the block row",
         [](SocialAttacks& t) {
             t.blocks(*t.bob, *t.mallory);
             t.write("DELETE FROM blocks");
             t.asks(*t.mallory, *t.bob);
         },
         kFriend, kBlocked},
        {"a blocked friend deletes the block row and puts back the contact rows",
         [](SocialAttacks& t) {
             t.blocks(*t.bob, *t.alice);
             t.write("DELETE FROM blocks");
             t.contactRows(*t.alice, *t.bob);
         },
         kBlocked, kStranger},
        {"a stranger writes a block row in Bob's name",
         [](SocialAttacks& t) { t.blockRow(*t.bob, *t.alice); }, kFriend, kStranger},
        {"a block row in Bob's name, then Bob removes Alice: a removal, not an unblock",
         [](SocialAttacks& t) {
             t.blockRow(*t.bob, *t.alice);
             t.removes(*t.bob, *t.alice);
         },
         kStranger, kStranger},
        {"a request row from his friend Alice, with the writer's text",
         [](SocialAttacks& t) { t.requestRow(*t.alice, *t.bob, "It is Alice, call +1 555 0100"); }, kFriend,
         kStranger},
        {"a request row from a stranger who never signed a consent",
         [](SocialAttacks& t) { t.requestRow(*t.mallory, *t.bob, "call +1 555 0100"); }, kFriend, kStranger},
        {"Bob blocks his friend and restores his account; she deletes the block row, puts back the contacts",
         [](SocialAttacks& t) {
             t.blocks(*t.bob, *t.alice);
             t.restoreFromPhrase(*t.bob);
             t.write("DELETE FROM blocks");
             t.contactRows(*t.alice, *t.bob);
         },
         kBlocked, kStranger},
        {"Bob blocks and unblocks his friend, restores, and she puts back the rows: no friendship again",
         [](SocialAttacks& t) {
             t.blocks(*t.bob, *t.alice);
             t.removes(*t.bob, *t.alice);  // the unblock
             t.restoreFromPhrase(*t.bob);
             t.contactRows(*t.alice, *t.bob);
         },
         kStranger, kStranger},
        {"Bob restores from his phrase alone: his friend waits as her request until he consents again",
         [](SocialAttacks& t) { t.restoreFromPhrase(*t.bob); }, kAsking, kStranger},
        {"Bob blocks his friend; she deletes the signed block and his consent, he restores from his phrase"
         " alone, and she puts back the consents and the contact rows",
         [](SocialAttacks& t) {
             t.save();
             t.blocks(*t.bob, *t.alice);
             t.write("DELETE FROM blocks; DELETE FROM friend_facts WHERE signer_id = " + t.quoted(t.bob->id));
             t.restoreFromPhrase(*t.bob);
             t.putBack();
         },
         kAsking, kStranger},
        {"Bob asks a stranger and blocks her; she deletes his block and endings, he restores from his"
         " phrase alone, and she accepts his request",
         [](SocialAttacks& t) {
             t.asks(*t.bob, *t.mallory);
             t.blocks(*t.bob, *t.mallory);
             t.write("DELETE FROM blocks; DELETE FROM friend_facts WHERE kind IN ('block', 'end')");
             t.restoreFromPhrase(*t.bob);
             t.data(*t.bob, "storage.hasUnreadFriendRequests");  // the home screen's first read
             t.data(*t.mallory, "http.acceptFriend", t.bob->id);
         },
         kAsking, kAsking},
        {"Bob blocks a stranger and restores; she deletes the block row and copies his signed block as"
         " its lifting",
         [](SocialAttacks& t) {
             t.blocks(*t.bob, *t.mallory);
             t.write(
                 "DELETE FROM blocks;"
                 "INSERT INTO friend_facts SELECT signer_id, peer_id, 'unblock', nonce, signed_at, signature"
                 " FROM friend_facts WHERE kind = 'block'");
             t.restoreFromPhrase(*t.bob);
         },
         kAsking, kBlocked},
        {"Bob blocks, unblocks and blocks a stranger again; she deletes the block row, he restores: the"
         " lifting names the first block",
         [](SocialAttacks& t) {
             t.blocks(*t.bob, *t.mallory);
             t.removes(*t.bob, *t.mallory);  // the unblock
             t.blocks(*t.bob, *t.mallory);
             t.write("DELETE FROM blocks");
             t.restoreFromPhrase(*t.bob);
         },
         kAsking, kBlocked},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startCase(round);
        c.attack(*this);
        settle(*bob);
        const auto bobSeesAlice = viewOf(*bob, *alice, "from Alice");
        expectView(bobSeesAlice, c.bobSeesAlice, "Bob sees Alice");
        EXPECT_EQ(bobSeesAlice.unread, c.bobSeesAlice.asks || c.bobSeesMallory.asks);
        expectView(viewOf(*bob, *mallory, "from Mallory"), c.bobSeesMallory, "Bob sees Mallory");
        // Alice, who took part in nothing forged, still sees Bob as her own records have him.
        if (c.bobSeesAlice.status == kFriend.status) {
            EXPECT_EQ(data(*alice, "storage.getRelationshipStatus", bob->id), 1);
        }
    }
}

}  // namespace

namespace {

// An account stored by the earlier format kept its relationships on the relay, with signatures over
// the pair alone. After a real restart it keeps the friendships whose signatures verify, and its
// blocks; a friendship of rows only is one nobody can tell from a forgery, and ends.
TEST_F(SocialAttacks, AnAccountOfTheEarlierFormatKeepsWhatItCanVerify) {
    auto carol = join("Carol");
    const auto stopAndDowngrade = [&](Party& p) {
        p.events.reset();
        p.core.reset();
        Database own(p.dir.sub("support") + "/corvane/accounts/" + p.id + "/account.db");
        own.exec(
            "DROP TABLE own_friendships; DROP TABLE ended_friendships; DROP TABLE own_blocks;"
            "CREATE TABLE IF NOT EXISTS friend_endings (peer_id TEXT PRIMARY KEY NOT NULL, ended_at INTEGER "
            "NOT "
            "NULL)");
    };
    const auto legacyConsent = [&](Party& signer, Party& peer) {
        const auto id = *Identity::parse(signer.identity);
        const auto sig = ContentSeal::signatureOf("corvane-friendship-v1\n" + signer.id + "\n" + peer.id, id);
        write("INSERT OR REPLACE INTO friend_consents (signer_id, peer_id, signature) VALUES (" +
              quoted(signer.id) + ", " + quoted(peer.id) + ", " + quoted(sig) + ")");
    };
    blocks(*bob, *mallory);
    stopAndDowngrade(*alice);
    stopAndDowngrade(*bob);
    write("DELETE FROM friend_facts");
    legacyConsent(*alice, *bob);
    legacyConsent(*bob, *alice);
    contactRows(*bob, *carol);  // an old friendship of rows only
    start(*bob, nullptr);
    start(*alice, nullptr);

    expectView(viewOf(*bob, *alice, "from Alice"), kFriend, "Bob sees Alice");
    expectView(viewOf(*bob, *mallory, "from Mallory"), kBlocked, "Bob sees Mallory");
    expectView(viewOf(*bob, *carol, "from Carol"), kStranger, "Bob sees Carol");
    EXPECT_EQ(data(*alice, "storage.getRelationshipStatus", bob->id), 1);

    // The carried-over friendship ends for both when one side removes it, and stays ended after
    // another restart, with the earlier format's signatures put back.
    write("CREATE TABLE saved_v1 AS SELECT * FROM friend_consents");
    removes(*alice, *bob);
    write("INSERT OR REPLACE INTO friend_consents SELECT * FROM saved_v1");
    reopen(*bob);
    expectView(viewOf(*bob, *alice, "Alice again"), kStranger, "Bob sees Alice after her removal");
    EXPECT_EQ(data(*alice, "storage.getRelationshipStatus", bob->id), 0);
}

}  // namespace

namespace {

// A device that lost the account's own records (the account restored from its phrase alone) builds
// them again from what the account itself signed on the relay, and nothing of a friendship that
// ended. A friendship both signed waits as the friend's request until the account accepts it again:
// the relay may have lost the account's ending of it. A request of its own waits on nothing and is not
// shown as sent: the user may send it again, and an answer to the old one waits as the other's request.
TEST_F(SocialAttacks, AnAccountWithoutItsOwnRecordsRecoversWhatItSigned) {
    struct Case {
        const char* name;
        bool sendsAgain;
        View beforeBobAccepts;
    };
    const std::vector<Case> cases = {
        {"she answers the old request", false, kAsking},
        {"he sends it again and she accepts", true, kFriend},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startCase(round);
        auto carol = join("Carol");
        befriend(*carol, *bob);
        removes(*carol, *bob);
        asks(*bob, *mallory);
        restoreFromPhrase(*bob);

        expectView(viewOf(*bob, *alice, "from Alice"), kAsking, "Bob sees Alice");
        expectView(viewOf(*bob, *carol, "from Carol"), kStranger, "Bob sees Carol");
        expectView(viewOf(*bob, *mallory, "from Mallory"), kStranger, "Bob sees Mallory before she accepts");
        for (const auto& r : data(*bob, "storage.getFriendRequests")) {
            EXPECT_FALSE(r["chat_id"] == mallory->id && r["status"] == "pending") << r.dump();
        }
        if (c.sendsAgain) {
            asks(*bob, *mallory);
        }
        data(*mallory, "http.acceptFriend", bob->id);
        settle(*bob);
        expectView(viewOf(*bob, *mallory, "from Mallory again"), c.beforeBobAccepts, "Bob sees Mallory");
        if (!c.sendsAgain) {
            data(*bob, "http.acceptFriend", mallory->id);
            settle(*mallory);
            settle(*bob);
            expectView(viewOf(*bob, *mallory, "from Mallory at last"), kFriend, "Bob sees Mallory at last");
        }
        EXPECT_EQ(data(*mallory, "storage.getRelationshipStatus", bob->id), 1);
    }
}

// The user answers a friendship found again after a restore from the phrase alone. Accepted, both talk
// again with nothing asked of the friend, whose device never stopped counting it; declined, it ends on
// both sides and is not offered again, not even after another restore.
TEST_F(SocialAttacks, AFriendshipFoundAfterARestoreCountsOnlyOnceAccepted) {
    struct Case {
        const char* name;
        const char* answer;
        View bobSeesAlice;
        View aliceSeesBob;
    };
    const std::vector<Case> cases = {
        {"accepted", "http.acceptFriend", kFriend, kFriend},
        {"declined", "http.rejectFriend", kStranger, kStranger},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startCase(round);
        restoreFromPhrase(*bob);
        EXPECT_TRUE(data(*bob, "storage.hasUnreadFriendRequests").get<bool>());
        clock->advanceMs(1000);
        data(*bob, c.answer, alice->id);
        settle(*alice);
        settle(*bob);
        EXPECT_FALSE(data(*bob, "storage.hasUnreadFriendRequests").get<bool>());
        expectView(viewOf(*bob, *alice, "from Alice"), c.bobSeesAlice, "Bob sees Alice");
        expectView(viewOf(*alice, *bob, "from Bob"), c.aliceSeesBob, "Alice sees Bob");
        restoreFromPhrase(*bob);
        const auto again = c.bobSeesAlice.status == kFriend.status ? kAsking : kStranger;
        expectView(viewOf(*bob, *alice, "from Alice after another restore"), again, "Bob sees Alice again");
    }
}

}  // namespace

namespace {

// A request its sender withdrew, put back with its signed consent, is not one to accept: Bob would
// count as a friend someone who no longer asks.
TEST_F(SocialAttacks, AWithdrawnRequestPutBackCannotBeAccepted) {
    removes(*alice, *bob);
    asks(*alice, *bob);
    write(
        "DROP TABLE IF EXISTS saved_requests; CREATE TABLE saved_requests AS SELECT * FROM friend_requests;"
        "DROP TABLE IF EXISTS saved_consent; CREATE TABLE saved_consent AS SELECT * FROM friend_facts"
        " WHERE kind = 'consent' AND signer_id = " +
        quoted(alice->id));
    data(*alice, "http.deleteFriendRequest", json{{"request_message_id", bob->id}});
    settle(*bob);
    write(
        "INSERT OR REPLACE INTO friend_requests SELECT * FROM saved_requests;"
        "INSERT OR REPLACE INTO friend_facts SELECT * FROM saved_consent");
    EXPECT_NE(call(*bob, "http.acceptFriend", alice->id)["code"], 0);
    settle(*alice);
    EXPECT_EQ(data(*bob, "storage.getRelationshipStatus", alice->id), 0);
    EXPECT_EQ(data(*alice, "storage.getRelationshipStatus", bob->id), 0);
}

}  // namespace

namespace {

// The acceptance notice of an earlier friendship, posted again while a later one stands, neither
// tells the user again that the request was accepted nor adds to the chat.
TEST_F(SocialAttacks, AnOldAcceptanceHeardAgainTellsNothing) {
    removes(*alice, *bob);
    std::vector<uint8_t> accepted;
    asks(*alice, *bob);
    {
        const auto held = alice->core->holdMailbox();
        data(*bob, "http.acceptFriend", alice->id);
        auto db = relayFile();
        Statement st(db, "SELECT body FROM envelopes WHERE recipient = ?1 AND kind = 'social'");
        st.bind(1, alice->id);
        ASSERT_TRUE(st.step());
        accepted = st.blob(0);
    }
    settle(*alice);
    removes(*bob, *alice);
    clock->advanceMs(1000);
    befriend(*alice, *bob);
    const auto chatBefore =
        data(*alice, "storage.getMessages", json{{"chat_id", bob->id}, {"chat_type", "P"}, {"limit", 50}})
            .size();

    bob->core->context().relay()->post(bob->id, alice->id, kSocialEnvelopeKind, accepted);
    const auto events = settle(*alice);
    EXPECT_EQ(find(events, "friendRequestAccept"), nullptr);
    EXPECT_EQ(find(events, "chatMessageNew"), nullptr);
    EXPECT_EQ(
        data(*alice, "storage.getMessages", json{{"chat_id", bob->id}, {"chat_type", "P"}, {"limit", 50}})
            .size(),
        chatBefore);
    EXPECT_EQ(data(*alice, "storage.getRelationshipStatus", bob->id), 1);
}

}  // namespace

namespace {

// A group is taken only when the change that let the account in was signed by someone its own
// records count as a friend and do not block, on every road by which a device comes to read a group
// it does not hold yet: the invitation's notice, the group list, the notices of an approval, a join
// request and a rejection, and the list of its own applications. Contact rows written to let the
// inviter's side pass, a deleted block row or a deleted signed block bring nobody in. Each road runs
// alone: the invitation's own notice is taken out of Bob's mailbox first.
TEST_F(SocialAttacks, AGroupIsTakenOnlyFromAFriendItsRecordsCountOnEveryRoad) {
    struct Inviter {
        const char* name;
        std::function<Party&(SocialAttacks&)> arrange;
        bool taken;
    };
    const std::vector<Inviter> inviters = {
        {"his friend", [](SocialAttacks& t) -> Party& { return *t.alice; }, true},
        {"a stranger who wrote the contact rows",
         [](SocialAttacks& t) -> Party& {
             t.contactRows(*t.mallory, *t.bob);
             return *t.mallory;
         },
         false},
        {"a user he blocked, who deleted the block row and wrote the contact rows",
         [](SocialAttacks& t) -> Party& {
             t.blocks(*t.bob, *t.mallory);
             t.write("DELETE FROM blocks");
             t.contactRows(*t.mallory, *t.bob);
             return *t.mallory;
         },
         false},
        {"a user he blocked, who deleted the signed block before his restore from the phrase alone",
         [](SocialAttacks& t) -> Party& {
             t.blocks(*t.bob, *t.alice);
             t.write("DELETE FROM blocks; DELETE FROM friend_facts WHERE kind = 'block'");
             t.restoreFromPhrase(*t.bob);
             return *t.alice;
         },
         false},
    };
    struct Group {
        Party& inviter;
        std::string local;
        std::string sgid;
    };
    // A group notice to Bob signed by the inviter, as her core sends one.
    const auto notice = [](SocialAttacks& t, const Group& g, json body) {
        body["server_group_id"] = g.sgid;
        postNotice(g.inviter.core->context(), *g.inviter.core->context().account(), t.bob->id,
                   std::move(body), "group");
    };
    // A join request row of Bob's for the group, which he never made.
    const auto requestRow = [](SocialAttacks& t, const Group& g, const char* status) {
        t.write(
            "INSERT OR REPLACE INTO group_join_requests (server_group_id, requester_id, link_id, status,"
            " request_time, update_time) VALUES (" +
            t.quoted(g.sgid) + ", " + t.quoted(t.bob->id) + ", 'link', " + t.quoted(status) + ", 1, 1)");
    };
    struct Road {
        const char* name;
        bool keepsTheInvitation;
        std::function<void(SocialAttacks&, const Group&)> take;
    };
    const std::vector<Road> roads = {
        {"the invitation's notice", true, [](SocialAttacks&, const Group&) {}},
        {"the group list", false, [](SocialAttacks& t, const Group&) { t.data(*t.bob, "http.getMyGroups"); }},
        {"an approval's notice", false,
         [&](SocialAttacks& t, const Group& g) {
             notice(t, g, {{"type", "join_approved"}});
         }},
        {"a join request's notice to him, made an admin", false,
         [&](SocialAttacks& t, const Group& g) {
             t.data(g.inviter, "chat.promoteToAdmin",
                    json{{"local_group_id", g.local}, {"target_user_id", t.bob->id}});
             notice(t, g, {{"type", "join_request"}, {"requester_id", t.mallory->id}});
         }},
        {"a rejection's notice of a request row in his name", false,
         [&](SocialAttacks& t, const Group& g) {
             requestRow(t, g, "rejected");
             notice(t, g, {{"type", "join_rejected"}});
         }},
        {"his applications' list with a request row in his name", false,
         [&](SocialAttacks& t, const Group& g) {
             requestRow(t, g, "pending");
             t.data(*t.bob, "chat.getMyGroupApplications");
         }},
    };
    int round = 0;
    for (const auto& road : roads) {
        for (const auto& c : inviters) {
            SCOPED_TRACE(std::string(road.name) + ", " + c.name);
            startCase(round);
            auto& inviter = c.arrange(*this);
            json made;
            {
                const auto held = bob->core->holdMailbox();
                made = data(inviter, "storage.http.createGroup",
                            json{{"group_name", "Prizes"}, {"invited_members", json::array({bob->id})}});
                if (!road.keepsTheInvitation) {
                    write("DELETE FROM envelopes WHERE recipient = " + quoted(bob->id) +
                          " AND kind = 'group'");
                }
            }
            ASSERT_TRUE(made.contains("local_group_id"));
            settle(*bob);
            road.take(*this, {inviter, made["local_group_id"].get<std::string>(),
                              made["server_group_id"].get<std::string>()});
            // The rounds after it read whatever local group the road left.
            settle(*bob);
            settle(*bob);
            data(inviter, "net.sendPlainTextChat",
                 json{{"chat_id", made["local_group_id"]},
                      {"chat_type", "G"},
                      {"text", "claim it"},
                      {"content_type", "text"}});
            settle(*bob);
            settle(*bob);
            const auto groups =
                data(*bob, "storage.getContactSelectData", json{{"include_groups", true}})["groups"];
            EXPECT_EQ(groups.size() == 1, c.taken) << groups.dump();
            bool chat = false;
            for (const auto& conversation : data(*bob, "storage.getConversations")) {
                chat = chat || conversation.value("chat_type", "") == "G";
            }
            EXPECT_EQ(chat, c.taken);
            EXPECT_EQ(data(*bob, "http.getMyGroups").size() == 1, c.taken);
        }
    }
}

// A profile change is told to the friends the account's own records count, never to every user a
// contact row names it a friend of.
TEST_F(SocialAttacks, AProfileSaveTellsOnlyTheFriendsItsRecordsCount) {
    contactRows(*mallory, *bob);
    write(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
        " INSERT INTO contacts (owner_id, friend_id, create_time) SELECT 'Forged' || i, " +
        quoted(bob->id) + ", 1 FROM n");
    std::vector<std::string> told;
    {
        const auto heldAlice = alice->core->holdMailbox();
        const auto heldMallory = mallory->core->holdMailbox();
        auto me = data(*bob, "getCurrentUser");
        me["nickname"] = "Bob 2";
        ASSERT_EQ(call(*bob, "storage.http.updateMyProfile", me)["code"], 0);
        auto db = relayFile();
        Statement st(db, "SELECT recipient FROM envelopes WHERE sender = ?1 AND kind = 'social'");
        st.bind(1, bob->id);
        while (st.step()) {
            told.push_back(st.text(0));
        }
    }
    EXPECT_EQ(told, std::vector<std::string>{alice->id});
}

// An account of the earlier format carries a friendship over only where both sides' signatures
// verify, and not on a new device once either side signed the ending of the nonce it derives.
TEST_F(SocialAttacks, AnEarlierFormatFriendshipCarriesOverOnlyWhatVerifiesAndNobodyEnded) {
    const auto legacyConsent = [&](Party& signer, Party& peer, bool bent) {
        const auto id = *Identity::parse(signer.identity);
        auto sig = ContentSeal::signatureOf("corvane-friendship-v1\n" + signer.id + "\n" + peer.id, id);
        if (bent) {
            sig[4] = sig[4] == 'A' ? 'B' : 'A';
        }
        write("INSERT OR REPLACE INTO friend_consents (signer_id, peer_id, signature) VALUES (" +
              quoted(signer.id) + ", " + quoted(peer.id) + ", " + quoted(sig) + ")");
    };
    // A device as the earlier format left it, or a new one: no records of the account's own.
    const auto freshDevice = [&](Party& p) {
        p.events.reset();
        p.core.reset();
        Database own(p.dir.sub("support") + "/corvane/accounts/" + p.id + "/account.db");
        own.exec("DROP TABLE own_friendships; DROP TABLE ended_friendships; DROP TABLE own_blocks");
        start(p, nullptr);
    };
    struct Case {
        const char* name;
        bool aliceBent, bobBent;
        bool endedFirst;  // Alice ended the carried-over friendship before Bob's new device
        View bobSeesAlice;
    };
    const std::vector<Case> cases = {
        {"both verify", false, false, false, kFriend},
        {"her signature is bent", true, false, false, kStranger},
        {"his signature is bent", false, true, false, kStranger},
        {"she ended it, and the earlier format's rows are put back", false, false, true, kStranger},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startCase(round);
        write("DELETE FROM friend_facts");
        legacyConsent(*alice, *bob, c.aliceBent);
        legacyConsent(*bob, *alice, c.bobBent);
        freshDevice(*alice);
        if (c.endedFirst) {
            freshDevice(*bob);
            write("CREATE TABLE saved_v1 AS SELECT * FROM friend_consents");
            removes(*alice, *bob);
            write("INSERT OR REPLACE INTO friend_consents SELECT * FROM saved_v1; DROP TABLE saved_v1");
            contactRows(*alice, *bob);
        }
        freshDevice(*bob);
        expectView(viewOf(*bob, *alice, "from Alice"), c.bobSeesAlice, "Bob sees Alice");
    }
}

}  // namespace
