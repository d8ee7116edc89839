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
#include "social/relationships.h"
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
