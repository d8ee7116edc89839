// Rows another account writes into the relay are sized before they are read: one over its kind's
// limit (an envelope, a group log entry, a profile) is reported skipped and never loaded, and the
// honest rows beside it are still read. Whether a cell was loaded is seen in SQLite's own count of
// the memory it held, next to what loading the same cell whole takes.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "groups/group_log.h"
#include "groups/group_schema.h"
#include "relay/blob_store.h"
#include "relay/mailbox_poller.h"
#include "relay/relay.h"
#include "relay/relay_limits.h"
#include "social/friend_consents.h"
#include "social/friend_requests.h"
#include "social/relationships.h"
#include "social/user_directory.h"
#include "store/database.h"
#include "system/account.h"

using namespace corvane::core;
using corvane::core::testing::CoreFixture;

namespace {

constexpr int64_t kHuge = 8 * 1024 * 1024;
static_assert(kHuge > relay_limits::kEnvelopeBody && kHuge > relay_limits::kLogBody &&
              kHuge > relay_limits::kProfile);

class RelaySizesTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        registerAccount("Alice");
        me = call("getCurrentUser")["data"]["user_id"];
        coreRounds = core->holdMailbox();
        writer = std::make_unique<Database>(dir.sub("relay") + "/relay.db");
        ensureGroupRelaySchema(*writer);
    }
    void TearDown() override {
        writer.reset();
        coreRounds = {};
        core.reset();
    }

    // Runs `sql` on the outsider's own connection with the texts bound in order; the new row's id.
    int64_t write(const std::string& sql, const std::vector<std::string>& texts = {}) {
        Statement st(*writer, sql);
        for (size_t i = 0; i < texts.size(); ++i) {
            st.bind(static_cast<int>(i + 1), texts[i]);
        }
        st.run();
        return writer->lastInsertId();
    }

    // The most memory SQLite held at once while `read` ran, over what it held before.
    static int64_t peakWhile(const std::function<void()>& read) {
        const int64_t before = sqlite3_memory_used();
        sqlite3_memory_highwater(1);
        read();
        return sqlite3_memory_highwater(1) - before;
    }

    std::string me;
    std::unique_lock<std::mutex> coreRounds;
    std::unique_ptr<Database> writer;
};

// SQL that makes a cell of kHuge bytes, as a blob and as text.
const std::string kHugeBlob = "zeroblob(" + std::to_string(kHuge) + ")";
const std::string kHugeText = "printf('%." + std::to_string(kHuge) + "c', 'x')";

}  // namespace

TEST_F(RelaySizesTest, AnOversizedRowOfEachKindIsSkippedUnreadAndTheHonestOnesAfterItAreRead) {
    auto relay = core->context().relay();
    auto account = core->context().account();
    GroupLog log(*relay, *account, clock->nowMs());
    const std::string envelope =
        "INSERT INTO envelopes (recipient, sender, kind, body, created_at) VALUES (?1, ?2, 'k', ";
    const std::string entry =
        "INSERT INTO group_log (server_group_id, sender_id, epoch, kind, body, created_at) VALUES ('g', ?1, "
        "0, "
        "'message', ";
    struct Case {
        const char* what;
        std::function<int64_t()> writeHuge;
        std::function<void()> writeHonest;
        // Reads the kind as its reader does: whether the huge row was reported skipped and the
        // honest one read.
        std::function<bool(int64_t hugeId)> readSkippingHuge;
        std::string wholeCell;  // SQL reading the huge cell whole
    };
    const Case cases[] = {
        {"an envelope with a huge body",
         [&] {
             return write(envelope + kHugeBlob + ", 1)", {me, "someone"});
         },
         [&] {
             write(envelope + "x'01', 2)", {me, "honest"});
         },
         [&](int64_t huge) {
             std::vector<int64_t> skipped;
             const auto got = relay->fetch(me, 64, &skipped);
             return skipped == std::vector<int64_t>{huge} && got.size() == 1 && got[0].sender == "honest" &&
                    got[0].body == std::vector<uint8_t>{1};
         },
         "SELECT body FROM envelopes WHERE sender = 'someone'"},
        {"an envelope with a huge sender",
         [&] {
             return write(envelope + "x'01', 1)", {me, std::string(kHuge, 's')});
         },
         [&] {
             write(envelope + "x'02', 2)", {me, "honest"});
         },
         [&](int64_t huge) {
             std::vector<int64_t> skipped;
             const auto got = relay->fetch(me, 64, &skipped);
             return skipped == std::vector<int64_t>{huge} && got.size() == 1 && got[0].sender == "honest";
         },
         "SELECT sender FROM envelopes WHERE body = x'01'"},
        {"a group log entry with a huge body", [&] { return write(entry + kHugeBlob + ", 1)", {"someone"}); },
         [&] { write(entry + "x'03', 2)", {"honest"}); },
         [&](int64_t huge) {
             const auto got = log.entries("g", 0, 0, 10);
             return got.size() == 2 && got[0].id == huge && got[0].kind.empty() && got[0].body.empty() &&
                    got[1].kind == "message" && got[1].senderId == "honest" &&
                    got[1].body == std::vector<uint8_t>{3};
         },
         "SELECT body FROM group_log WHERE sender_id = 'someone'"},
        {"a profile row of huge text",
         [&] {
             return write("INSERT INTO users (user_id, profile, update_time) VALUES ('big', " + kHugeText +
                          ", 0)");
         },
         [] {}, [&](int64_t) { return !relay->findUser("big") && relay->findUser(me).has_value(); },
         "SELECT profile FROM users WHERE user_id = 'big'"},
        {"a profile row of huge text beside one the search finds",
         [&] {
             return write("INSERT INTO users (user_id, profile, update_time) VALUES ('big', " + kHugeText +
                          ", 0)");
         },
         [&] {
             relay->publishUser({{"user_id", "honest user"}, {"nickname", "Findme"}});
         },
         [&](int64_t) {
             const auto found = UserDirectory(*relay, *account).search("findme", 10);
             return found.size() == 1 && found[0]["user_id"] == "honest user";
         },
         "SELECT profile FROM users WHERE user_id = 'big'"},
        {"a friend's profile row of huge text, the friends searched",
         [&] {
             Relationships(*writer).befriend(me, "huge friend", 1);
             return write("INSERT INTO users (user_id, profile, update_time) VALUES ('huge friend', " +
                          kHugeText + ", 0)");
         },
         [&] {
             Relationships(*writer).befriend(me, "honest friend", 2);
             relay->publishUser({{"user_id", "honest friend"}, {"nickname", "Honesty"}});
         },
         [&](int64_t) {
             const auto page = Relationships(relay->database()).friendsPage(me, 0, 10, "honest");
             return page.size() == 1 && page.dump().find("honest friend") != std::string::npos;
         },
         "SELECT profile FROM users WHERE user_id = 'huge friend'"},
        {"a friend's profile row of huge text",
         [&] {
             Relationships(*writer).befriend(me, "huge friend", 1);
             return write("INSERT INTO users (user_id, profile, update_time) VALUES ('huge friend', " +
                          kHugeText + ", 0)");
         },
         [&] {
             Relationships(*writer).befriend(me, "honest friend", 2);
             write(R"(INSERT INTO users (user_id, profile, update_time) VALUES ('honest friend', '{}', 0))");
         },
         [&](int64_t) {
             const auto page = Relationships(relay->database()).friendsPage(me, 0, 10, "");
             return page.size() == 2 && page.dump().find("honest friend") != std::string::npos;
         },
         "SELECT profile FROM users WHERE user_id = 'huge friend'"},
    };
    for (const auto& c : cases) {
        write("DELETE FROM envelopes");
        write("DELETE FROM group_log");
        write("DELETE FROM users WHERE user_id != ?1", {me});
        write("DELETE FROM contacts");
        const int64_t huge = c.writeHuge();
        c.writeHonest();
        bool skipped = false;
        const int64_t peak = peakWhile([&] { skipped = c.readSkippingHuge(huge); });
        EXPECT_TRUE(skipped) << c.what;
        const int64_t whole = peakWhile([&] {
            Statement st(*writer, c.wholeCell);
            ASSERT_TRUE(st.step()) << c.what;
            EXPECT_EQ(st.blob(0).size(), static_cast<size_t>(kHuge)) << c.what;
        });
        if (whole >= kHuge) {  // SQLite counts its memory in this build
            EXPECT_LT(peak, kHuge / 2) << c.what << ": the huge cell was loaded";
        }
    }
}

// The mailbox round takes the skipped envelope out with the honest one it delivers, so a mailbox
// full of oversized envelopes never holds up the ones behind them.
TEST_F(RelaySizesTest, AMailboxRoundDropsWhatIsOverItsSizeAndDeliversWhatFollows) {
    std::vector<int64_t> delivered;
    core->envelopes().add("test.sizes",
                          [&](Context&, Account&, const Envelope& e) { delivered.push_back(e.id); });
    const std::string justOver = "zeroblob(" + std::to_string(relay_limits::kEnvelopeBody + 1) + ")";
    for (int i = 0; i < 65; ++i) {
        write(
            "INSERT INTO envelopes (recipient, sender, kind, body, created_at) VALUES (?1, 's', "
            "'test.sizes', " +
                justOver + ", 0)",
            {me});
    }
    const int64_t honest = write(
        "INSERT INTO envelopes (recipient, sender, kind, body, created_at) VALUES (?1, 's', 'test.sizes', "
        "x'01', 0)",
        {me});
    auto& context = core->context();
    MailboxPoller poller(context, core->envelopes(), context.account(), std::chrono::milliseconds(20));
    while (poller.pollOnce(false) > 0) {
    }
    EXPECT_EQ(delivered, std::vector<int64_t>{honest});
    EXPECT_TRUE(context.relay()->fetch(me, 100).empty());
}

// A stored file grown past the largest file sent (sparse here: nothing is written to make it) is
// refused on its size, before a byte of it is read or anything is made at the destination.
TEST_F(RelaySizesTest, AnAttachedFileOverItsSizeIsRefusedBeforeItIsRead) {
    BlobStore blobs(dir.sub("relay"));
    const auto stored = blobs.putBytes(std::vector<uint8_t>(1000, 7));
    const std::string path = dir.sub("relay") + "/blobs/" + stored.fileId;
    std::filesystem::resize_file(path, static_cast<uintmax_t>(relay_limits::kFile) + 1);
    const std::string out = dir.sub("out") + "/file.bin";
    bool read = false;
    try {
        blobs.fetchTo(stored.fileId, stored.key, out, [&](uint64_t, uint64_t) { read = true; });
        ADD_FAILURE() << "an oversized file was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("larger"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(read);
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A text an index keeps (a mailbox's recipient, a user's id, the ids of contacts, requests and signed
// facts) is never attacker-sized: the relay refuses a row whose key is over its size, and a reader
// seeking beside where such a row would lie holds no more memory than without it. The same holds
// for a row an earlier relay let in: it is gone once the relay is opened again.
TEST_F(RelaySizesTest, AKeyOverItsSizeIsNeverStoredNorLoadedBySeeksBesideIt) {
    auto relay = core->context().relay();
    const std::string hugeAfterMe = "?1 || " + kHugeText;
    struct Case {
        const char* what;
        std::string insertHuge;  // ?1 is the honest account's id
        std::function<void()> seek;
    };
    const std::vector<Case> cases = {
        {"a mailbox's recipient",
         "INSERT INTO envelopes (recipient, sender, kind, body, created_at) VALUES (" + hugeAfterMe +
             ", 's', 'k', x'01', 1)",
         [&] { relay->fetch(me, 64); }},
        {"a user's id",
         "INSERT INTO users (user_id, profile, update_time) VALUES (" + hugeAfterMe + ", '{}', 1)",
         [&] { relay->findUser(me); }},
        {"a contact's friend",
         "INSERT INTO contacts (owner_id, friend_id, create_time) VALUES (" + hugeAfterMe + ", ?1, 1)",
         [&] { Relationships(relay->database()).isFriend(me, "someone"); }},
        {"a request's receiver",
         "INSERT INTO friend_requests (sender_id, receiver_id, message, status, create_time, update_time)"
         " VALUES ('s', " +
             hugeAfterMe + ", 'hi', 'pending', 1, 1)",
         [&] { FriendRequests(*relay, 1).listFor(me); }},
        {"a request's message",
         "INSERT INTO friend_requests (sender_id, receiver_id, message, status, create_time, update_time)"
         " VALUES ('s', ?1, " +
             kHugeText + ", 'pending', 1, 1)",
         [&] { FriendRequests(*relay, 1).listFor(me); }},
        {"a signed fact's peer",
         "INSERT INTO friend_facts (signer_id, peer_id, kind, nonce, signed_at, signature) VALUES ('s', " +
             hugeAfterMe + ", 'consent', 'n', 1, 'sig')",
         [&] { FriendConsents(relay->database()).addressedTo(me, {"s"}); }},
    };
    FriendConsents(relay->database());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool stored = true;
        try {
            write(c.insertHuge, {me});
        } catch (const DatabaseError&) {
            stored = false;
        }
        const int64_t peak = peakWhile(c.seek);
        EXPECT_FALSE(stored) << "a key over its size was stored";
        EXPECT_LT(peak, kHuge / 2) << "the seek loaded the oversized key";
    }

    // A relay an earlier version kept had no such check, and the row went in: opened again, the
    // relay holds it no longer.
    write("DROP TRIGGER envelopes_sized_insert");
    write(cases[0].insertHuge, {me});
    Relay reopened(dir.sub("relay"), clock);
    EXPECT_LT(peakWhile([&] { reopened.fetch(me, 64); }), kHuge / 2);
    Statement left(*writer, "SELECT count(*) FROM envelopes WHERE length(recipient) > ?1");
    left.bind(1, relay_limits::kRowName);
    ASSERT_TRUE(left.step());
    EXPECT_EQ(left.integer(0), 0);
}

// A relay directory an earlier version wrote opens and is searched as before: its users get the
// nickname the search reads, from the profiles within their size.
TEST(RelayOfTheEarlierFormat, OpensAndIsSearchedByNickname) {
    corvane::core::testing::TempDir dir;
    {
        Database old(dir.path() + "/relay.db");
        old.exec(
            "CREATE TABLE users (user_id TEXT PRIMARY KEY NOT NULL, profile TEXT NOT NULL,"
            " update_time INTEGER NOT NULL);"
            "INSERT INTO users VALUES ('u1', '{\"user_id\":\"u1\",\"nickname\":\"Findme\"}', 1),"
            " ('u2', '{\"user_id\":\"u2\",\"nickname\":\"Other\"}', 1), ('u3', 'not json', 1)");
    }
    Relay relay(dir.path(), std::make_shared<ManualClock>());
    Relationships relationships(relay.database());
    for (const char* id : {"u1", "u2", "u3"}) {
        relationships.befriend("me", id, 1);
    }
    const auto found = relationships.friendsPage("me", 0, 10, "findme");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["user_id"], "u1");
    EXPECT_EQ(relationships.friendsPage("me", 0, 10, "").size(), 3u);
}
