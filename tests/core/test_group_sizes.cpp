// Group rows another account writes into the relay are sized before anything reads them, and no query
// of a group's log seeks or filters on a whole text of theirs: a row with a huge kind or group id, or a
// member's epoch-key box made huge, is never loaded, and the honest members still read each other.
// The same holds for the rows of the groups, their members, links, join requests, epochs and polls:
// one whose key or text is huge is never stored, and an earlier relay's is gone once it is opened.
// Whether a cell was loaded is seen in SQLite's own count of the memory it held, and whether one was
// copied out in the program's count of its heap.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "group_fixture.h"
#include "heap_peak.h"
#include "polls/poll_rules.h"
#include "relay/relay.h"
#include "relay/relay_limits.h"
#include "store/database.h"

namespace corvane::core::testing {
namespace {

constexpr int64_t kHuge = 8 * 1024 * 1024;
static_assert(kHuge > relay_limits::kLogBody && kHuge > relay_limits::kEpochKeyBox);
// SQL making a text of kHuge bytes.
const std::string kHugeText = "printf('%." + std::to_string(kHuge) + "c', 'x')";

class GroupSizes : public GroupFixture {
protected:
    void TearDown() override {
        writer_.reset();
        GroupFixture::TearDown();
    }
    // The outsider's own connection to the relay's file: what it writes there meets no core's own
    // connection on its way, only the cores' later looks at the file.
    Database& writerDb() {
        if (!writer_) {
            writer_ = std::make_unique<Database>(relay.sub("relay") + "/relay.db");
        }
        return *writer_;
    }
    // The most memory SQLite held at once while `read` ran, over what it held before.
    static int64_t peakWhile(const std::function<void()>& read) {
        const int64_t before = sqlite3_memory_used();
        sqlite3_memory_highwater(1);
        read();
        return sqlite3_memory_highwater(1) - before;
    }
    int64_t count(Party& p, const std::string& text) {
        const auto t = texts(p);
        return std::count(t.begin(), t.end(), text);
    }
    // Whether reading a cell of kHuge bytes whole shows in SQLite's count of its memory.
    bool countsMemory() {
        return peakWhile([&] {
                   Statement st(relayDb(), "SELECT " + kHugeText);
                   ASSERT_TRUE(st.step());
               }) >= kHuge;
    }

    std::string linkId() {
        Statement st(relayDb(), "SELECT link_id FROM group_links WHERE server_group_id = ?1");
        st.bind(1, sgid);
        return st.step() ? st.text(0) : std::string();
    }
    // Beside the group's own rows: Alice's approval link, Mallory's request to join by it and a poll of
    // Alice's the relay counts.
    void addLinkRequestAndPoll() {
        data(*alice, "chat.createInviteLink",
             nlohmann::json{{"local_group_id", group}, {"link_type", "approval"}, {"expiry_seconds", 0}});
        linkJson = nlohmann::json{{"link_id", linkId()}, {"server_group_id", sgid}}.dump();
        data(*mallory, "chat.applyToJoinGroup", nlohmann::json{{"link_json", linkJson}});
        PollRules polls(*alice->core->context().relay(), clock->nowMs());
        auto poll = polls.checked({{"title", "Lunch?"}, {"options", {"yes", "no"}}, {"mode", "public"}});
        poll.senderId = alice->id;
        poll.pollId = "lunch";
        poll.serverGroupId = sgid;
        polls.create(poll);
        polls.vote(polls.find(alice->id, "lunch"), bob->id, 0);
    }
    // `sql` run on the relay with ?1 the group's id, ?2 Bob's, ?3 Alice's, ?4 Mallory's, ?5 the link's
    // and ?6 the group's epoch; false when the relay refused it.
    bool write(const std::string& sql) {
        const std::string link = linkId();
        const int64_t epoch = [&] {
            Statement st(writerDb(),
                         "SELECT coalesce(max(epoch), 0) FROM group_epochs WHERE server_group_id = ?1");
            st.bind(1, sgid);
            return st.step() ? st.integer(0) : 0;
        }();
        try {
            Statement st(
                writerDb(),
                "WITH v (sgid, bob, alice, mallory, link, epoch) AS (SELECT ?1, ?2, ?3, ?4, ?5, ?6) " + sql);
            st.bind(1, sgid).bind(2, bob->id).bind(3, alice->id).bind(4, mallory->id).bind(5, link);
            st.bind(6, epoch).run();
            return true;
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("a row over its size"), std::string::npos) << e.what();
            return false;
        }
    }
    // Three texts from Alice, read by Bob, and what Bob's reading wrote read by Alice.
    void sendAndSettle() {
        for (int i = 0; i < 3; ++i) {
            sendText(*alice, group, "after " + std::to_string(i));
        }
        settleAll(*bob);
        settleAll(*alice);
    }
    // Every reader of those rows, as each member's core reads them: messages both ways, the groups,
    // the link, the requests both sides list, the poll's counts.
    void readEverything() {
        sendAndSettle();
        data(*bob, "http.getMyGroups");
        data(*bob, "chat.getInviteLinkInfo", nlohmann::json{{"link_json", linkJson}});
        data(*alice, "chat.getPendingJoinRequests", nlohmann::json{{"local_group_id", group}});
        data(*mallory, "chat.getMyGroupApplications");
        PollRules polls(*bob->core->context().relay(), clock->nowMs());
        polls.content(polls.find(alice->id, "lunch"), bob->id);
    }
    // Bob and Alice still read what the other sends, and Alice's texts before reached her own list.
    void membersReadEachOther() {
        sendText(*bob, localIdOn(*bob), "from bob");
        settleAll(*alice);
        sendText(*alice, group, "last");
        settleAll(*bob);
        EXPECT_EQ(count(*alice, "from bob"), 1);
        EXPECT_EQ(count(*bob, "last"), 1);
        EXPECT_EQ(count(*alice, "after 2"), 1);
    }

    std::string linkJson;
    std::unique_ptr<Database> writer_;
};

// A huge text in each key and each text read whole of the group rows anyone can write, each next to
// the real group's own rows.
const std::vector<std::pair<const char*, std::string>>& hugeGroupRows() {
    const auto& h = kHugeText;
    static const std::vector<std::pair<const char*, std::string>> rows = {
        {"a group whose id is the group's followed by huge text",
         "INSERT INTO groups (server_group_id, name, owner_id, create_time) SELECT sgid || " + h +
             ", 'Crew', alice, 0 FROM v"},
        {"the group's name",
         "UPDATE groups SET name = " + h + " WHERE server_group_id = (SELECT sgid FROM v)"},
        {"the group's description",
         "UPDATE groups SET description = " + h + " WHERE server_group_id = (SELECT sgid FROM v)"},
        {"the group's picture",
         "UPDATE groups SET avatar = " + h + " WHERE server_group_id = (SELECT sgid FROM v)"},
        {"the group's owner", "UPDATE groups SET owner_id = (SELECT alice FROM v) || " + h +
                                  " WHERE server_group_id = (SELECT sgid FROM v)"},
        {"the group's last log time as text",
         "UPDATE groups SET last_log_time = " + h + " WHERE server_group_id = (SELECT sgid FROM v)"},
        {"a membership of a group named after the group",
         "INSERT INTO group_members (server_group_id, user_id, role, status, join_seq, join_time, "
         "history_from)"
         " SELECT sgid || " +
             h + ", bob, 'member', 'joined', 9, 0, 0 FROM v"},
        {"a membership of a user named after Bob",
         "INSERT INTO group_members (server_group_id, user_id, role, status, join_seq, join_time, "
         "history_from)"
         " SELECT sgid, bob || " +
             h + ", 'member', 'joined', 9, 0, 0 FROM v"},
        {"Bob's membership's role",
         "UPDATE group_members SET role = 'member' || " + h +
             " WHERE server_group_id = (SELECT sgid FROM v) AND user_id = (SELECT bob FROM v)"},
        {"an epoch key of a group named after the group",
         "INSERT INTO group_epoch_keys (server_group_id, epoch, user_id, sealed) SELECT sgid || " + h +
             ", epoch, bob, x'00' FROM v"},
        {"an epoch key of a user named after Bob",
         "INSERT INTO group_epoch_keys (server_group_id, epoch, user_id, sealed) SELECT sgid, epoch, bob "
         "|| " +
             h + ", x'00' FROM v"},
        {"an epoch of a group named after the group",
         "INSERT INTO group_epochs (server_group_id, epoch, creator_id, member_version, create_time)"
         " SELECT sgid || " +
             h + ", epoch + 1, bob, 0, 0 FROM v"},
        {"an epoch of the group numbered with huge text",
         "INSERT INTO group_epochs (server_group_id, epoch, creator_id, member_version, create_time)"
         " SELECT sgid, " +
             h + ", bob, 0, 0 FROM v"},
        {"a link whose id is the link's followed by huge text",
         "INSERT INTO group_links (link_id, server_group_id, creator_id, link_type, expire_at, create_time)"
         " SELECT link || " +
             h + ", sgid, alice, 'approval', 0, 0 FROM v"},
        {"a join request of a requester named after Mallory",
         "INSERT INTO group_join_requests (server_group_id, requester_id, link_id, status, request_time,"
         " update_time) SELECT sgid, mallory || " +
             h + ", link, 'pending', 0, 0 FROM v"},
        {"a join request to a group named after the group",
         "INSERT INTO group_join_requests (server_group_id, requester_id, link_id, status, request_time,"
         " update_time) SELECT sgid || " +
             h + ", mallory, link, 'pending', 0, 0 FROM v"},
        {"a poll whose id is the poll's followed by huge text",
         "INSERT INTO polls (sender_id, poll_id, server_group_id, title, description, options, mode,"
         " multi_select, close_time, create_time) SELECT alice, 'lunch' || " +
             h + ", sgid, 't', '', '[]', 'public', 0, 0, 0 FROM v"},
        {"a vote whose voter is Bob followed by huge text",
         "INSERT INTO poll_votes (sender_id, poll_id, voter_key, option_index, vote_time)"
         " SELECT alice, 'lunch', bob || " +
             h + ", 1, 0 FROM v"},
    };
    return rows;
}

// Cells a check that counts characters, or that looks at a size alone, lets through: a text long past
// a NUL (its length in characters stops there, a comparison does not), a blob or a text where a name
// or a number belongs (a second row under one key; a text compares above every number), and the texts
// of a poll that its readers take whole.
const std::vector<std::pair<const char*, std::string>>& mismeasuredRows() {
    const std::string padded = "char(0) || " + kHugeText;
    static const std::vector<std::pair<const char*, std::string>> rows = {
        {"a mailbox's recipient: Bob's id, a NUL and huge text",
         "INSERT INTO envelopes (recipient, sender, kind, body, created_at) SELECT bob || " + padded +
             ", mallory, 'k', x'00', 0 FROM v"},
        {"Mallory's nickname: a NUL and huge text after it",
         "UPDATE users SET nickname = 'mal' || " + padded + " WHERE user_id = (SELECT mallory FROM v)"},
        {"the group's name: a NUL and huge text after it",
         "UPDATE groups SET name = 'Crew' || " + padded + " WHERE server_group_id = (SELECT sgid FROM v)"},
        {"a membership under Bob's id as a blob",
         "INSERT INTO group_members (server_group_id, user_id, role, status, join_seq, join_time, "
         "history_from) SELECT sgid, CAST(bob AS BLOB), 'owner', 'joined', 9, 0, 0 FROM v"},
        {"a contact of Bob's under Mallory's id as a blob",
         "INSERT INTO contacts (owner_id, friend_id, create_time) SELECT bob, CAST(mallory AS BLOB), 0 FROM "
         "v"},
        {"the link's expiry as text",
         "UPDATE group_links SET expire_at = 'never' WHERE link_id = (SELECT link FROM v)"},
        {"the poll's title made huge", "UPDATE polls SET title = " + kHugeText + " WHERE poll_id = 'lunch'"},
        {"the poll's options made huge",
         "UPDATE polls SET options = '[\"' || " + kHugeText + " || '\"]' WHERE poll_id = 'lunch'"},
    };
    return rows;
}

TEST_F(GroupSizes, AHugeGroupRowIsNeverLoadedAndTheMembersStillReadEachOther) {
    struct Case {
        const char* what;
        std::function<void()> writeHuge;
    };
    const std::string& hugeText = kHugeText;
    const Case cases[] = {
        {"a log row of the group with a huge kind",
         [&] {
             Statement(relayDb(),
                       "INSERT INTO group_log (server_group_id, sender_id, epoch, kind, body, created_at)"
                       " VALUES (?1, 'someone', 0, " +
                           hugeText + ", x'00', 0)")
                 .bind(1, sgid)
                 .run();
         }},
        {"a log row whose group id is the group's followed by huge text",
         [&] {
             Statement(relayDb(),
                       "INSERT INTO group_log (server_group_id, sender_id, epoch, kind, body, created_at)"
                       " VALUES (?1 || " +
                           hugeText + ", 'someone', 0, 'change', x'00', 0)")
                 .bind(1, sgid)
                 .run();
         }},
        {"Bob's epoch-key box replaced with a huge one",
         [&] {
             Statement(relayDb(), "UPDATE group_epoch_keys SET sealed = zeroblob(" + std::to_string(kHuge) +
                                      ") WHERE server_group_id = ?1 AND user_id = ?2")
                 .bind(1, sgid)
                 .bind(2, bob->id)
                 .run();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        settleAll(*bob);
        c.writeHuge();
        int64_t copied = 0;
        const int64_t peak = peakWhile([&] { copied = heapPeakWhile([&] { sendAndSettle(); }); });
        if (countsMemory()) {
            EXPECT_LT(peak, kHuge / 2) << "a huge cell was loaded";
        }
        // Read through a handle that sizes it first, a cell never passes through SQLite's memory: had
        // it been read whole, the copy would be in the program's.
        EXPECT_LT(copied, kHuge / 2) << "a huge cell was copied out of the relay";
        // Bob starts an epoch of his own where his key was spoilt; whatever came after it reaches him.
        membersReadEachOther();
    }
}

TEST_F(GroupSizes, AHugeKeyBesideTheGroupsRowsIsNeverStoredNorLoadedAndTheMembersStillReadEachOther) {
    for (const auto& [what, sql] : hugeGroupRows()) {
        SCOPED_TRACE(what);
        reset();
        settleAll(*bob);
        addLinkRequestAndPoll();
        EXPECT_FALSE(write(sql)) << "a row over its size was stored";
        const int64_t peak = peakWhile([&] { readEverything(); });
        if (countsMemory()) {
            EXPECT_LT(peak, kHuge / 2) << "a huge cell was loaded";
        }
        membersReadEachOther();
    }
}

// Every reader of those rows holds no more memory than without them, the directory searched by
// Mallory's nickname too: none was stored.
TEST_F(GroupSizes, ACellOverItsSizeInBytesOrOfAnotherTypeIsNeverStoredNorLoaded) {
    for (const auto& [what, sql] : mismeasuredRows()) {
        SCOPED_TRACE(what);
        reset();
        settleAll(*bob);
        addLinkRequestAndPoll();
        EXPECT_FALSE(write(sql)) << "a row out of its bounds was stored";
        const int64_t peak = peakWhile([&] {
            readEverything();
            data(*bob, "http.searchUser", "mal");
        });
        if (countsMemory()) {
            EXPECT_LT(peak, kHuge / 2) << "a huge cell was loaded";
        }
        membersReadEachOther();
    }
}

// A writer who replaces the checks (a trigger of the same name on a table of its own, or on the same
// table one that never fires) has them back once any member starts again: nothing out of bounds is
// stored after that.
TEST_F(GroupSizes, AReplacedSizeCheckIsOursAgainAfterARestart) {
    struct Squat {
        const char* what;
        // SQL making the squatter for the check `name` on `table`.
        std::function<std::string(const std::string& name, const std::string& table)> make;
    };
    const Squat squats[] = {
        {"its name taken on a scratch table",
         [](const std::string& name, const std::string&) {
             return "CREATE TABLE IF NOT EXISTS scratch (a); CREATE TRIGGER " + name +
                    " BEFORE INSERT ON scratch BEGIN SELECT 1; END";
         }},
        {"one on its table that never fires",
         [](const std::string& name, const std::string& table) {
             return "CREATE TRIGGER " + name + " BEFORE INSERT ON " + table +
                    " WHEN 0 BEGIN SELECT RAISE(ABORT, 'a row over its size'); END";
         }},
    };
    for (const auto& squat : squats) {
        SCOPED_TRACE(squat.what);
        reset();
        settleAll(*bob);
        addLinkRequestAndPoll();
        std::vector<std::pair<std::string, std::string>> checks;
        {
            Statement st(relayDb(), "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger'");
            while (st.step()) {
                checks.emplace_back(st.text(0), st.text(1));
            }
        }
        ASSERT_FALSE(checks.empty());
        // In one transaction: a running core that finds a check of its own gone makes it again.
        Transaction squatting(writerDb());
        for (const auto& [name, table] : checks) {
            writerDb().exec("DROP TRIGGER " + name);
            writerDb().exec(squat.make(name, table));
        }
        squatting.commit();
        restart(*bob, {});
        PollRules(*bob->core->context().relay(), clock->nowMs());
        for (const auto* rows : {&hugeGroupRows(), &mismeasuredRows()}) {
            for (const auto& [what, sql] : *rows) {
                EXPECT_FALSE(write(sql)) << what << " was stored";
            }
        }
        sendAndSettle();
        membersReadEachOther();
    }
}

// A poll's texts are sized by the reader itself: with the relay's checks gone, one made huge is no
// poll, and it is never loaded.
TEST_F(GroupSizes, APollsTextsAreSizedByTheirReaderWhateverChecksTheRelayHolds) {
    addLinkRequestAndPoll();
    // Bob's reader has met the checks already; the writer drops them after, and writes the huge text
    // before a running core has made them again.
    PollRules polls(*bob->core->context().relay(), clock->nowMs());
    const auto dropChecks = [&] {
        for (const char* kind : {"insert", "update"}) {
            writerDb().exec(std::string("DROP TRIGGER IF EXISTS polls_sized_") + kind);
            writerDb().exec(std::string("DROP TRIGGER IF EXISTS polls_sized_v1_") + kind);
        }
    };
    for (const char* column : {"title", "description", "options"}) {
        SCOPED_TRACE(column);
        const std::string before = [&] {
            Statement st(relayDb(), std::string("SELECT ") + column + " FROM polls WHERE poll_id = 'lunch'");
            EXPECT_TRUE(st.step());
            return st.text(0);
        }();
        {
            Transaction unchecked(writerDb());
            dropChecks();
            ASSERT_TRUE(write(std::string("UPDATE polls SET ") + column + " = " + kHugeText +
                              " WHERE poll_id = 'lunch'"));
            unchecked.commit();
        }
        bool found = true;
        const int64_t peak = peakWhile([&] {
            try {
                polls.find(alice->id, "lunch");
            } catch (const MethodError&) {
                found = false;
            }
        });
        EXPECT_FALSE(found) << "a poll of huge text was taken";
        if (countsMemory()) {
            EXPECT_LT(peak, kHuge / 2) << "a huge cell was loaded";
        }
        Statement(writerDb(), std::string("UPDATE polls SET ") + column + " = ?1 WHERE poll_id = 'lunch'")
            .bind(1, before)
            .run();
        EXPECT_NO_THROW(polls.find(alice->id, "lunch"));
    }
}

// A relay an earlier version kept let such rows in: once a member opens it again they are gone, and
// nobody loads them.
TEST_F(GroupSizes, TheHugeRowsAnEarlierRelayLetInAreGoneOnceItIsOpened) {
    addLinkRequestAndPoll();
    // In one transaction: a running core that finds a check of its own gone makes it again.
    Transaction earlier(writerDb());
    for (const char* table : {"groups", "group_members", "group_epoch_keys", "group_epochs", "group_links",
                              "group_join_requests", "polls", "poll_votes"}) {
        for (const char* kind : {"insert", "update"}) {
            writerDb().exec(std::string("DROP TRIGGER IF EXISTS ") + table + "_sized_" + kind);
        }
    }
    // The rows that add rows: one of the group's own made huge goes too, and the group with it.
    for (const auto& [what, sql] : hugeGroupRows()) {
        if (sql.rfind("INSERT", 0) == 0) {
            EXPECT_TRUE(write(sql)) << what;
        }
    }
    earlier.commit();
    restart(*bob, {});
    // The relay's poll rows are checked where a connection first uses them.
    PollRules(*bob->core->context().relay(), clock->nowMs());
    const int64_t peak = peakWhile([&] { readEverything(); });
    if (countsMemory()) {
        EXPECT_LT(peak, kHuge / 2) << "a huge cell was loaded";
    }
    const std::pair<const char*, const char*> keys[] = {{"groups", "server_group_id"},
                                                        {"group_members", "server_group_id"},
                                                        {"group_members", "user_id"},
                                                        {"group_epoch_keys", "server_group_id"},
                                                        {"group_epoch_keys", "user_id"},
                                                        {"group_epochs", "server_group_id"},
                                                        {"group_epochs", "epoch"},
                                                        {"group_links", "link_id"},
                                                        {"group_join_requests", "requester_id"},
                                                        {"group_join_requests", "server_group_id"},
                                                        {"polls", "poll_id"},
                                                        {"poll_votes", "voter_key"}};
    for (const auto& [table, column] : keys) {
        Statement left(relayDb(), std::string("SELECT count(*) FROM ") + table + " WHERE length(CAST(" +
                                      column + " AS BLOB)) > ?1");
        left.bind(1, relay_limits::kRowName);
        ASSERT_TRUE(left.step());
        EXPECT_EQ(left.integer(0), 0) << table << "." << column;
    }
    membersReadEachOther();
}

}  // namespace
}  // namespace corvane::core::testing
